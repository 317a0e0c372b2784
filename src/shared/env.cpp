/*
 * Locates the settings file and carries values between it and the program's windows, the shared
 * state record and a few plain structures. Most windows are described by tables of bindings:
 * loading turns a file entry into text and puts that text on a control, property or state field,
 * and saving goes the opposite way. Savers read the file again first, change their own keys and
 * then commit, so entries they do not handle survive. Write failures are remembered per file,
 * which keeps a lasting problem from being reported at each save. The main window, the 3D view and
 * the printer's paper settings name their keys directly instead of using bindings.
 */
#include "shared/env.h"

#include "shared/WindowPlacement.h"

#include "platform/LocalPath.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/core/vrlib.h"
#include "shared/envbindings.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <cmath>
#include <unistd.h>

using platform::IniFile;

namespace {

const QString kAbsoluteIniName = QStringLiteral("absolute_ini.txt");

// The location generation the absolute_ini.txt warning was last given in; -1: none.
int& absoluteIniWarned()
{
    // Handed out by reference so that warnAbsoluteIniOnce() can update it. Comparing generations
    // rather than keeping a plain flag lets the warning appear again once the location has
    // changed.
    static int generation = -1;
    return generation;
}

// "brevant.exe" and "brevant" both give "brevant.ini".
QString iniFileName(const EnvLocation& location)
{
    return QFileInfo(location.exeFileName).completeBaseName() + QStringLiteral(".ini");
}

void warnAbsoluteIniOnce(const QString& absoluteIni, const QString& fallback)
{
    if (absoluteIniWarned() == EnvLocationGeneration())
        return;
    // Marked before the message is shown, so a further call made while it is up stays quiet.
    absoluteIniWarned() = EnvLocationGeneration();
    platform::showWarning(
        QStringLiteral("%1 を読み込めないか、1行目が空です。\n次の設定ファイルを使います：\n%2").arg(absoluteIni, fallback));
}

// The first line of absolute_ini.txt; nullopt when the file cannot be read.
std::optional<QString> firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() has no way to report a failure itself, so a read that broke off is told from a
    // short file by the error state.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const QString text = platform::decodeFileText(bytes);
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // An empty file gives an empty line, not nullopt. GetIniFileName() treats both alike, as it
    // does a line of blanks.
    return line;
}

bool fileExists(const QString& path)
{
    // A folder with the settings file's name does not count as the file.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The files whose failed write the user has been told of and that no save has
// reached since: a full disk tells once, not at every window that closes.
QSet<QString>& toldWriteFailures()
{
    static QSet<QString> told;
    return told;
}

QString failureKey(const QString& path)
{
    // The absolute path makes a relative and a full spelling of the same file share one entry.
    return QFileInfo(path).absoluteFilePath();
}

void tellWriteFailure(const QString& path, const QString& reason)
{
    if (toldWriteFailures().contains(failureKey(path)))
        return;
    // Entered before the message is shown, so a second failure on the same file during the message
    // is not reported again. commit() takes the entry out after a successful save, and a later
    // failure is then told anew.
    toldWriteFailures().insert(failureKey(path));
    QString text = QStringLiteral("設定ファイルに書き込めませんでした。\n%1").arg(path);
    // With a reason, the text also says that the previous settings file is still in place.
    // ShowSettingsWriteError() passes no reason and gets the path alone.
    if (!reason.isEmpty())
        text += QStringLiteral("\n%1\n(前の設定ファイルはそのまま残っています)").arg(reason);
    platform::showError(text);
}

// The file read again right before a save. nullopt when it exists but cannot be
// read: saving our keys alone would throw the rest of the file away.
std::optional<IniFile> openForUpdate(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Reading at this moment, rather than reusing what was loaded earlier, keeps entries that
    // other windows have saved in between. The caller changes its own keys in this copy and hands
    // it to commit().
    IniFile ini(path);
    if (!ini.loadError().isEmpty()) {
        tellWriteFailure(path, ini.loadError());
        return std::nullopt;
    }
    return ini;
}

// Last step of the savers: makes the folder, then writes the file. On false the user has been
// told, unless this file's failure was already reported and no save has succeeded since.
bool commit(IniFile& ini)
{
    if (!EnsureIniFolder(ini.path())) {
        tellWriteFailure(ini.path(), QStringLiteral("設定ファイルのフォルダを作成できません"));
        return false;
    }
    if (!ini.save()) {
        // A full disk, a read-only file or medium: the old file stands, and the
        // user hears that the settings of this run were not kept.
        tellWriteFailure(ini.path(), ini.errorString());
        return false;
    }
    // A success clears the memory of earlier failures, so the next one on this file is reported
    // again.
    toldWriteFailures().remove(failureKey(ini.path()));
    return true;
}

QString switchText(bool on)
{
    // Switches travel as "1" and "0" through the binding functions, and the setters test for
    // exactly "1"; other text counts as off.
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

std::optional<double> parseDecimal(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);  // "." whatever the locale
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString decimalText(double value)
{
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as "0.3" and not
    // as 0.30000000000000004.
    return QString::number(value, 'g', 15);
}

// ---- Reading and writing a binding's value on a window ------------------------------

std::optional<int> columnOf(const QString& property)
{
    if (!property.startsWith(QLatin1String("column:")))
        return std::nullopt;
    // The index starts after the seven characters of "column:". "column:3" gives 3, while
    // "column:x" and "column:-1" give nullopt and are then looked up as ordinary property names.
    bool ok = false;
    const int column = property.mid(7).toInt(&ok);
    return ok && column >= 0 ? std::optional<int>(column) : std::nullopt;
}

// Reads one property of the target as text. Geometry, visibility, font size and column widths of
// widgets are handled by name; other names go through Qt's property system and are converted by
// the binding's kind. The nullopt for an unknown property makes SaveBindings() leave the key in
// the file as it is.
std::optional<QString> takeProperty(const QObject& object, const SettingBinding& b, bool isWindow)
{
    const auto* widget = qobject_cast<const QWidget*>(&object);
    const QString& p = b.property;
    if (widget) {
        // A window's position is its frame's, as the window manager has it.
        if (p == QLatin1String("left"))
            return QString::number(widget->isWindow() ? WindowFrameToSave(*widget).x() : widget->x());
        if (p == QLatin1String("top"))
            return QString::number(widget->isWindow() ? WindowFrameToSave(*widget).y() : widget->y());
        if (p == QLatin1String("width"))
            return QString::number(widget->width());
        if (p == QLatin1String("height"))
            return QString::number(widget->height());
        // For a control inside the window, isHidden() tells whether it was hidden itself.
        // isVisible() would also be false for a shown control whose window is closed, and saving
        // then would record it as hidden.
        if (p == QLatin1String("visible")) {
            if (!isWindow)
                return switchText(!widget->isHidden());
            // A window that keeps whether the user has it shown is saved by that:
            // one saved as the program ends is already hidden along with its owner.
            const QVariant shown = widget->property("userShown");
            return switchText(shown.isValid() ? shown.toBool() : widget->isVisible());
        }
        // A font set in pixels has a point size of -1. That value is written too, and
        // putProperty() ignores sizes that are not positive when it comes back.
        if (p == QLatin1String("fontSize"))
            return QString::number(widget->font().pointSize());
        if (const std::optional<int> column = columnOf(p)) {
            if (const auto* table = qobject_cast<const QTableView*>(widget))
                return QString::number(table->columnWidth(*column));
            if (const auto* tree = qobject_cast<const QTreeView*>(widget))
                return QString::number(tree->columnWidth(*column));
            return std::nullopt;
        }
    }
    // A property the object does not have comes back as an invalid QVariant, which is kept apart
    // from a property holding an empty or zero value.
    const QVariant value = object.property(p.toUtf8().constData());
    if (!value.isValid())
        return std::nullopt;
    switch (b.kind) {
    case SettingKind::Switch: return switchText(value.toBool());
    case SettingKind::Integer:
    case SettingKind::Index: return QString::number(value.toInt());
    case SettingKind::Decimal: return decimalText(value.toDouble());
    case SettingKind::Text: return value.toString();
    }
    return std::nullopt;
}

// Counterpart of takeProperty(): applies the text to one property and returns false when the
// target has no such property. A text that is not a whole number becomes 0 for the integer cases.
bool putProperty(QObject& object, const SettingBinding& b, const QString& value)
{
    auto* widget = qobject_cast<QWidget*>(&object);
    const QString& p = b.property;
    const int number = value.toInt();
    if (widget) {
        if (p == QLatin1String("left")) {
            // Moving in one direction keeps the other coordinate, so left and top can arrive in
            // either order. For the window itself, LoadBindings() collects both values and does
            // not come through here.
            widget->move(number, widget->y());
            return true;
        }
        if (p == QLatin1String("top")) {
            widget->move(widget->x(), number);
            return true;
        }
        if (p == QLatin1String("width")) {
            widget->resize(number, widget->height());
            return true;
        }
        if (p == QLatin1String("height")) {
            widget->resize(widget->width(), number);
            return true;
        }
        if (p == QLatin1String("visible")) {
            widget->setVisible(value == QLatin1String("1"));
            return true;
        }
        if (p == QLatin1String("fontSize")) {
            // QFont does not accept a point size of zero or less, so such a value leaves the font
            // alone. The binding still counts as handled.
            if (number > 0) {
                QFont font = widget->font();
                font.setPointSize(number);
                widget->setFont(font);
            }
            return true;
        }
        if (const std::optional<int> column = columnOf(p)) {
            if (auto* table = qobject_cast<QTableView*>(widget)) {
                table->setColumnWidth(*column, number);
                return true;
            }
            if (auto* tree = qobject_cast<QTreeView*>(widget)) {
                tree->setColumnWidth(*column, number);
                return true;
            }
            return false;
        }
    }
    const QByteArray name = p.toUtf8();
    // Without this check setProperty() would quietly create a dynamic property under a mistyped
    // name, and the binding would look as if it had worked.
    if (!object.property(name.constData()).isValid())
        return false;
    // setProperty() answers false for a dynamic property even though it sets it.
    switch (b.kind) {
    case SettingKind::Switch: object.setProperty(name.constData(), value == QLatin1String("1")); break;
    case SettingKind::Integer:
    case SettingKind::Index: object.setProperty(name.constData(), number); break;
    case SettingKind::Decimal: object.setProperty(name.constData(), value.toDouble()); break;
    case SettingKind::Text: object.setProperty(name.constData(), value); break;
    }
    return true;
}

// Used when a binding names a control but no property: the kind decides which control types are
// asked and which of their values is the setting. A combo box can therefore be kept by position
// (Index) or by its text (Text). A control that does not suit the kind gives nullopt.
std::optional<QString> takeControlValue(const QObject& object, SettingKind kind)
{
    switch (kind) {
    case SettingKind::Switch:
        if (const auto* button = qobject_cast<const QAbstractButton*>(&object))
            return switchText(button->isChecked());
        break;
    case SettingKind::Index:
        if (const auto* group = qobject_cast<const TRadioGroup*>(&object))
            return QString::number(group->itemIndex());
        if (const auto* combo = qobject_cast<const QComboBox*>(&object))
            return QString::number(combo->currentIndex());
        if (const auto* list = qobject_cast<const QListWidget*>(&object))
            return QString::number(list->currentRow());
        break;
    case SettingKind::Text:
        if (const auto* edit = qobject_cast<const QLineEdit*>(&object))
            return edit->text();
        if (const auto* combo = qobject_cast<const QComboBox*>(&object))
            return combo->currentText();
        if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&object))
            return spin->text();
        break;
    case SettingKind::Integer:
        if (const auto* spin = qobject_cast<const QSpinBox*>(&object))
            return QString::number(spin->value());
        break;
    case SettingKind::Decimal:
        if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(&object))
            return decimalText(spin->value());
        break;
    }
    return std::nullopt;
}

// Counterpart of takeControlValue(). False means that no control type handled under this kind
// matches the object, which is then left unchanged.
bool putControlValue(QObject& object, SettingKind kind, const QString& value)
{
    switch (kind) {
    case SettingKind::Switch:
        if (auto* button = qobject_cast<QAbstractButton*>(&object)) {
            button->setChecked(value == QLatin1String("1"));
            return true;
        }
        break;
    case SettingKind::Index: {
        const int index = value.toInt();
        if (auto* group = qobject_cast<TRadioGroup*>(&object)) {
            group->setItemIndex(index);
            return true;
        }
        // Asked before QComboBox so that a colour box is set through its own setItemIndex() and
        // not by the range check used for plain combo boxes.
        if (auto* colors = qobject_cast<TColorBox*>(&object)) {
            colors->setItemIndex(index);
            return true;
        }
        if (auto* combo = qobject_cast<QComboBox*>(&object)) {
            // A stored position past the end selects nothing: with three entries, 5 becomes -1.
            // This happens when the list has become shorter since the value was saved.
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
            return true;
        }
        if (auto* list = qobject_cast<QListWidget*>(&object)) {
            list->setCurrentRow(index >= 0 && index < list->count() ? index : -1);
            return true;
        }
        break;
    }
    case SettingKind::Text:
        if (auto* edit = qobject_cast<QLineEdit*>(&object)) {
            edit->setText(value);
            return true;
        }
        if (auto* combo = qobject_cast<QComboBox*>(&object)) {
            // An editable box can show text that is not in its list. In a fixed list, findText()
            // returns -1 for an unknown text and the selection is cleared.
            if (combo->isEditable())
                combo->setCurrentText(value);
            else
                combo->setCurrentIndex(combo->findText(value));
            return true;
        }
        break;
    case SettingKind::Integer:
        if (auto* spin = qobject_cast<QSpinBox*>(&object)) {
            // The spin box limits the value to its own range, so an extreme number in the file
            // ends at the nearest bound. The decimal case below works the same way.
            spin->setValue(value.toInt());
            return true;
        }
        break;
    case SettingKind::Decimal:
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(&object)) {
            spin->setValue(value.toDouble());
            return true;
        }
        break;
    }
    return false;
}

// An empty control name means the window itself. Otherwise the object is searched by its
// objectName through all levels of children, and null comes back when there is none. The
// const_cast lets loading and saving share this lookup; the saving side holds the result as const.
QObject* findTarget(const QWidget& window, const SettingBinding& b)
{
    if (b.control.isEmpty())
        return const_cast<QWidget*>(&window);
    return window.findChild<QObject*>(b.control);
}

} // namespace

// ---- Location --------------------------------------------------------------------------

QString GetIniFileName()
{
    const EnvLocation location = CurrentEnvLocation();
    const QString perUser = JoinEnvPath(PerUserFolder(), iniFileName(location));
    const QString absoluteIni = FindBesideProgram(kAbsoluteIniName);
    if (absoluteIni.isEmpty())
        return perUser;

    const std::optional<QString> line = firstLine(absoluteIni);
    if (!line || line->trimmed().isEmpty()) {
        warnAbsoluteIniOnce(absoluteIni, perUser);
        return perUser;
    }
    // A colon counts as well, so a drive form such as "D:settings.ini" is treated as a path and
    // not as a bare file name.
    const bool hasFolder = line->contains(QLatin1Char('\\')) || line->contains(QLatin1Char('/')) ||
                           line->contains(QLatin1Char(':'));
    if (hasFolder)
        return platform::localPathFromStored(*line);
    const QString beside = JoinEnvPath(location.programFolder, *line);
    // A bare name means a file beside the program. When it is not there yet and the program folder
    // cannot be written, the file goes to the user data folder, where it can be created. An
    // existing file beside the program is chosen even if the folder is read-only.
    if (QFileInfo::exists(beside) || ProgramFolderWritable(location))
        return beside;
    return JoinEnvPath(UserDataFolder(), *line);
}

QString GetFallbackIniFileName()
{
    // Empty when no such file lies beside the program; LoadWindowSettings() tests for that before
    // using it.
    return FindBesideProgram(iniFileName(CurrentEnvLocation()));
}

// Returns whether the folder of the file exists afterwards. commit() calls it before writing,
// since the per-user folder may not exist on the first save.
bool EnsureIniFolder(const QString& iniPath)
{
    if (iniPath.isEmpty())
        return false;
    const QString folder = QFileInfo(iniPath).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    // Create the missing folders one by one, so each new one is the user's alone.
    QStringList missing;
    QString path = QDir::cleanPath(folder);
    // Climbs until an existing folder is found and puts each parent in front. With /home/u present
    // and /home/u/a/b wanted, the list becomes /home/u/a, /home/u/a/b, the order mkdir() needs
    // because it makes one level at a time.
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        // The root is its own parent; without this stop the climb would not end when even the root
        // is reported as missing.
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString& m : missing) {
        if (!QDir().mkdir(m))
            return false;
        // Applied to the folders created here. Those that already existed keep their permissions.
        QFile::setPermissions(m, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // An existing file in the folder's place ends the climb at once with nothing to create, and
    // this check then reports the failure.
    return QFileInfo(folder).isDir();
}

void ShowSettingsWriteError(const QString& iniPath)
{
    tellWriteFailure(iniPath, QString());
}

// Three outcomes: a new name means the damaged file was put aside and defaults apply; an error
// without a name means it stays where it is; neither means there is nothing to tell. The returned
// name is empty in the last two cases.
QString SetAsideUnreadableSettingsFile(const QString& iniPath)
{
    if (iniPath.isEmpty())
        return QString();
    QString error;
    const QString aside = IniFile::SetAsideUnreadable(iniPath, &error);
    if (!aside.isEmpty())
        platform::showWarning(UnreadableSettingsSetAsideMessage(iniPath, aside));
    else if (!error.isEmpty())
        platform::showWarning(QStringLiteral("設定ファイルを読み込めません。\n%1\n(%2)\n"
                                             "既定の設定で続けます。このファイルには書き込みません。")
                                  .arg(iniPath, error));
    return aside;
}

QString UnreadableSettingsSetAsideMessage(const QString& iniPath, const QString& aside)
{
    return QStringLiteral("設定ファイルを読み込めませんでした。\n%1\n"
                          "元のファイルは %2 として残し、既定の設定で続けます。")
        .arg(iniPath, aside);
}

// ---- Bindings --------------------------------------------------------------------------

QString BindingSection(const SettingBinding& binding, const QString& suffix)
{
    // With section "Print" and suffix "2", a suffixed binding uses "Print2" and the others stay at
    // "Print". Reading and writing both come through here, so they agree on the section.
    return binding.suffixed ? binding.section + suffix : binding.section;
}

// Gives the entry in the same text form the binding setters expect, so a switch ends as "1" or "0"
// and numbers are normalised. Missing entries yield the binding's default.
QString ReadBindingValue(const IniFile& ini, const SettingBinding& b, const QString& suffix)
{
    const QString section = BindingSection(b, suffix);
    switch (b.kind) {
    case SettingKind::Switch:
        return switchText(ini.ReadBool(section, b.key, b.defaultValue == QLatin1String("1")));
    case SettingKind::Integer:
    case SettingKind::Index:
        return QString::number(ini.ReadInteger(section, b.key, b.defaultValue.toInt()));
    case SettingKind::Decimal: {
        const std::optional<double> value = parseDecimal(ini.ReadString(section, b.key, QString()));
        return value ? decimalText(*value) : b.defaultValue;
    }
    case SettingKind::Text:
        return ini.ReadString(section, b.key, b.defaultValue);
    }
    return b.defaultValue;
}

void WriteBindingValue(IniFile& ini, const SettingBinding& b, const QString& value, const QString& suffix)
{
    ini.WriteString(BindingSection(b, suffix), b.key, value);
}

// A state field takes precedence, then a named property, then the control's natural value by kind.
// PutBindingValue() tests in the same order, which is what makes a saved value return to the place
// it came from. Nullopt means the target was not found or does not suit the binding.
std::optional<QString> TakeBindingValue(const QWidget& window, const SettingBinding& b)
{
    if (b.stateField)
        return brevant_setting.*b.stateField;
    const QObject* target = findTarget(window, b);
    if (!target)
        return std::nullopt;
    if (!b.property.isEmpty())
        return takeProperty(*target, b, b.control.isEmpty());
    return takeControlValue(*target, b.kind);
}

bool PutBindingValue(QWidget& window, const SettingBinding& b, const QString& value)
{
    // State fields live in the shared record and need no widget, so they are handled before the
    // window is searched.
    if (b.stateField) {
        brevant_setting.*b.stateField = value;
        return true;
    }
    QObject* target = findTarget(window, b);
    if (!target)
        return false;
    if (!b.property.isEmpty())
        return putProperty(*target, b, value);
    return putControlValue(*target, b.kind, value);
}

void LoadBindings(const IniFile& ini, std::span<const SettingBinding> bindings, QWidget& window, const QString& suffix)
{
    // The window's own left and top are its frame's, taken together after its
    // size: placed through the window placement, so that the title bar is where
    // it was left (or the window over its owner when nothing was stored).
    std::optional<int> left, top;
    // Set as soon as the bindings mention the window's left or top, even when the file holds
    // neither. A window without such bindings is not moved at all.
    bool placed = false;
    for (const SettingBinding& b : bindings) {
        // Only a top-level window has a frame to place. The left and top of a control, or of a
        // form embedded in another widget, are set directly through PutBindingValue().
        const bool own = b.control.isEmpty() && !b.stateField && window.isWindow();
        if (own && (b.property == QLatin1String("left") || b.property == QLatin1String("top"))) {
            placed = true;
            const QString section = BindingSection(b, suffix);
            // The default is not used for a missing entry: a window that was never saved must
            // reach the placement without a position, not with one that looks stored.
            if (ini.ValueExists(section, b.key))
                (b.property == QLatin1String("left") ? left : top) = ReadBindingValue(ini, b, suffix).toInt();
            continue;
        }
        // The result is ignored on purpose, so a binding whose control is absent does not keep the
        // remaining ones from loading.
        PutBindingValue(window, b, ReadBindingValue(ini, b, suffix));
    }
    if (!placed)
        return;
    std::optional<QPoint> stored;
    // One coordinate is enough to count as stored, and the other becomes 0: left 40 without a top
    // gives (40, 0).
    if (left || top)
        stored = QPoint(left.value_or(0), top.value_or(0));
    // Comes after the loop because the placement needs the size that the width and height bindings
    // have just set.
    PlaceRestoredWindow(window, stored);
}

void SaveBindings(IniFile& ini, std::span<const SettingBinding> bindings, const QWidget& window, const QString& suffix)
{
    // A binding without a value writes nothing, so an absent control does not wipe out what the
    // file holds for it.
    for (const SettingBinding& b : bindings)
        if (const std::optional<QString> value = TakeBindingValue(window, b))
            WriteBindingValue(ini, b, *value, suffix);
}

// ---- Main window -----------------------------------------------------------------------

namespace {

// %1 is filled with a full-width digit from fullWidthDigit(). Load and save build the key from the
// same constant, and changing it would orphan the widths already stored.
const QString kColumnKeySearch = QStringLiteral("検索リストビューのカラム%1の幅");
const QString kColumnKeyAggregate = QStringLiteral("総計リストビューのカラム%1の幅");

QString fullWidthDigit(int n)
{
    // U+FF10 is the full-width zero, so 1 gives "１". The sum stays within the digits for 0 to 9
    // only; a tenth column would need two characters.
    return QString(QChar(0xFF10 + n));
}

} // namespace

// Returns nullopt when there is no file, which lets the caller tell a first start from stored
// defaults. The language and ORBSTARTCOUNT go into the shared state record instead of the result,
// and that record is left untouched when the file is missing.
std::optional<TMainWindowSettings> LoadMainWindowSettings(const QString& iniPath)
{
    if (!fileExists(iniPath))
        return std::nullopt;
    const IniFile ini(iniPath);
    const QString& W = kSectionWork;
    const QString& M = kSectionMinimap;
    TMainWindowSettings s;
    s.moveRecordWhenClickElement = ini.ReadBool(W, QStringLiteral("データパネル：要素選択時にレコード移動"), true);
    s.minimapPanelVisible = ini.ReadBool(M, QStringLiteral("ミニマップパネルの表示"), false);
    s.mutexFlg = ini.ReadBool(W, QStringLiteral("タイトルで起動してたら２重起動させない"), true);
    s.jumpCurrentLayerScale =
        ini.ReadString(W, QStringLiteral("カレントレイヤーデータパネルのジャンプ縮尺"), QStringLiteral("1:500"));
    brevant_setting.LANGUAGE = ini.ReadString(W, QStringLiteral("言語"), QStringLiteral("JAPANESE"));
    s.legendLayerWidth = ini.ReadInteger(W, QStringLiteral("コントロールレジェンド幅"), 100);
    s.legendLayerHeight = ini.ReadInteger(W, QStringLiteral("コントロールレジェンド高さ"), 500);
    s.leftSideMenuWidth = ini.ReadInteger(W, QStringLiteral("左サイドメニュー幅"), 250);
    s.legendPageHeight = ini.ReadInteger(W, QStringLiteral("レジェンド高"), 300);
    s.formWidth = ini.ReadInteger(W, QStringLiteral("フォーム幅"), 1280);
    s.formHeight = ini.ReadInteger(W, QStringLiteral("フォーム高"), 1024);
    s.formLeft = ini.ReadInteger(W, QStringLiteral("フォームLeft"), 0);
    s.formTop = ini.ReadInteger(W, QStringLiteral("フォームTop"), 0);
    s.minimapWidth = ini.ReadInteger(M, QStringLiteral("ミニマップ幅"), 200);
    s.minimapHeight = ini.ReadInteger(M, QStringLiteral("ミニマップ高"), 140);
    s.legendPage = ini.ReadInteger(W, QStringLiteral("レジェンドパネル表示"), 0);
    // The two panels compare differently, as they always have: the side menu takes
    // "ON" in any letter case, the data panel only exactly "ON".
    s.leftSideMenuShown = ini.ReadString(W, QStringLiteral("左側サイドメニュー"), QStringLiteral("ON"))
                              .compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
    s.currentLayerDataPanelShown =
        ini.ReadString(W, QStringLiteral("カレントレイヤーデータセットパネル"), QStringLiteral("OFF")) ==
        QLatin1String("ON");
    // The widths already in the fresh structure serve as the defaults. Keys count from one: index
    // 0 is stored under "１".
    for (int i = 0; i < int(s.searchColumnWidths.size()); ++i)
        s.searchColumnWidths[i] = ini.ReadInteger(W, kColumnKeySearch.arg(fullWidthDigit(i + 1)), s.searchColumnWidths[i]);
    for (int i = 0; i < int(s.aggregateColumnWidths.size()); ++i)
        s.aggregateColumnWidths[i] =
            ini.ReadInteger(W, kColumnKeyAggregate.arg(fullWidthDigit(i + 1)), s.aggregateColumnWidths[i]);
    brevant_setting.ORBSTARTCOUNT = ini.ReadInteger(W, QStringLiteral("PS"), 0);
    s.mutexName = ini.ReadString(W, QStringLiteral("２重起動防止タイトル"), QStringLiteral("GIS Brevant"));
    s.doWhenDoubleClick = ini.ReadInteger(W, QStringLiteral("結果グリッドのダブルクリック時の動作"), 2);
    return s;
}

// Writes the structure plus the two values kept in the shared state record, so that record must be
// up to date before the call. The double-start switch and its title are read at loading but not
// written here; the file keeps its own entries for them.
bool SaveMainWindowSettings(const QString& iniPath, const TMainWindowSettings& s)
{
    std::optional<IniFile> ini = openForUpdate(iniPath);
    if (!ini)
        return false;
    const QString& W = kSectionWork;
    const QString& M = kSectionMinimap;
    ini->WriteBool(W, QStringLiteral("データパネル：要素選択時にレコード移動"), s.moveRecordWhenClickElement);
    ini->WriteBool(M, QStringLiteral("ミニマップパネルの表示"), s.minimapPanelVisible);
    ini->WriteString(W, QStringLiteral("カレントレイヤーデータパネルのジャンプ縮尺"), s.jumpCurrentLayerScale);
    ini->WriteString(W, QStringLiteral("言語"), brevant_setting.LANGUAGE);
    ini->WriteInteger(W, QStringLiteral("コントロールレジェンド幅"), s.legendLayerWidth);
    ini->WriteInteger(W, QStringLiteral("コントロールレジェンド高さ"), s.legendLayerHeight);
    ini->WriteInteger(W, QStringLiteral("左サイドメニュー幅"), s.leftSideMenuWidth);
    ini->WriteInteger(W, QStringLiteral("レジェンド高"), s.legendPageHeight);
    ini->WriteInteger(W, QStringLiteral("フォーム幅"), s.formWidth);
    ini->WriteInteger(W, QStringLiteral("フォーム高"), s.formHeight);
    ini->WriteInteger(W, QStringLiteral("フォームLeft"), s.formLeft);
    ini->WriteInteger(W, QStringLiteral("フォームTop"), s.formTop);
    ini->WriteInteger(M, QStringLiteral("ミニマップ幅"), s.minimapWidth);
    ini->WriteInteger(M, QStringLiteral("ミニマップ高"), s.minimapHeight);
    ini->WriteInteger(W, QStringLiteral("レジェンドパネル表示"), s.legendPage);
    // Written as exactly "ON" or "OFF", which both the case-insensitive and the exact comparison
    // in LoadMainWindowSettings() read back correctly.
    ini->WriteString(W, QStringLiteral("左側サイドメニュー"), s.leftSideMenuShown ? QStringLiteral("ON") : QStringLiteral("OFF"));
    ini->WriteString(W, QStringLiteral("カレントレイヤーデータセットパネル"),
                     s.currentLayerDataPanelShown ? QStringLiteral("ON") : QStringLiteral("OFF"));
    for (int i = 0; i < int(s.searchColumnWidths.size()); ++i)
        ini->WriteInteger(W, kColumnKeySearch.arg(fullWidthDigit(i + 1)), s.searchColumnWidths[i]);
    for (int i = 0; i < int(s.aggregateColumnWidths.size()); ++i)
        ini->WriteInteger(W, kColumnKeyAggregate.arg(fullWidthDigit(i + 1)), s.aggregateColumnWidths[i]);
    ini->WriteInteger(W, QStringLiteral("PS"), brevant_setting.ORBSTARTCOUNT);
    ini->WriteInteger(W, QStringLiteral("結果グリッドのダブルクリック時の動作"), s.doWhenDoubleClick);
    return commit(*ini);
}

// ---- Options window --------------------------------------------------------------------

void LoadAppSettings(const QString& iniPath, TfrmSettings& form)
{
    // The inner block limits the guard's life to the time the controls are being filled. It must
    // be gone before ApplyLoadedOptions() runs, which is why the braces matter.
    const IniFile ini(iniPath);
    {
        TfrmSettings::LoadingGuard guard(form);
        LoadBindings(ini, AppSettingsBindings(), form);
    }
    form.ApplyLoadedOptions();
}

bool SaveAppSettings(const QString& iniPath, TfrmSettings& form)
{
    // Runs before the values are collected, so SaveBindings() sees the state after it. Because it
    // also precedes the opening of the file, it takes place even when the save fails.
    form.ApplySavedOptions();
    std::optional<IniFile> ini = openForUpdate(iniPath);
    if (!ini)
        return false;
    SaveBindings(*ini, AppSettingsBindings(), form);
    return commit(*ini);
}

// ---- 3D view ---------------------------------------------------------------------------

namespace {

const QString k3DSection = QStringLiteral("３次元ビュー");

// Ties a file key to one member of T3DViewSettings. Load and save pick the branch by the pointer
// that is set and treat a row with neither integer nor decimal as a flag, so a row must fill
// exactly one of the three.
struct Key3D {
    const char* key;
    SettingKind kind;
    // One of the three members, by kind.
    int T3DViewSettings::*integer = nullptr;
    double T3DViewSettings::*decimal = nullptr;
    bool T3DViewSettings::*flag = nullptr;
};

// One table drives both directions, so a setting added here is loaded and saved together. The
// position of the pointer in a row selects its type: the nullptr entries skip the integer and
// decimal slots.
const std::vector<Key3D>& keys3D()
{
    using K = SettingKind;
    using S = T3DViewSettings;
    static const std::vector<Key3D> keys{
        {"影のレベル", K::Integer, &S::shadowsLevel},
        {"スケールＺ値", K::Decimal, nullptr, &S::scaleZ},
        {"スケールＭ値", K::Decimal, nullptr, &S::scaleM},
        {"スケール", K::Decimal, nullptr, &S::scale},
        {"３次元ビュー：XYZ方向に伸びる赤青緑の線", K::Switch, nullptr, nullptr, &S::xyzLine},
        {"３次元ビュー：LIGHTVECTOR", K::Switch, nullptr, nullptr, &S::lightVector},
        {"３次元ビュー：ベクトルエッジ", K::Switch, nullptr, nullptr, &S::showVectorEdges},
        {"３次元ビュー：DEMテクスチャ", K::Switch, nullptr, nullptr, &S::showDemTexture},
        {"３次元ビュー：ワイヤーフレーム", K::Switch, nullptr, nullptr, &S::showWireframe},
        {"３次元ビュー：ベクターシンプル表示", K::Switch, nullptr, nullptr, &S::vectorSimplification},
        {"３次元ビュー：太陽光", K::Switch, nullptr, nullptr, &S::showLights},
        {"３次元ビュー：ラベルを表示", K::Switch, nullptr, nullptr, &S::showLabels},
        {"３次元ビュー：高速モード", K::Switch, nullptr, nullptr, &S::fastMode},
        {"３次元ビュー：アドバンスナビゲーションモード", K::Switch, nullptr, nullptr, &S::advNavigation},
        {"フォーム位置上", K::Integer, &S::formTop},
        {"フォーム位置左", K::Integer, &S::formLeft},
        {"操作モード", K::Integer, &S::mode},
        {"パノラマを連動", K::Switch, nullptr, nullptr, &S::relationPanorama},
    };
    return keys;
}

} // namespace

T3DViewSettings Load3DViewSettings(const QString& iniPath)
{
    const IniFile ini(iniPath);
    T3DViewSettings s;
    // The fresh structure's own values are the defaults. A missing key, or a decimal that cannot
    // be parsed, leaves the member as it was initialised.
    for (const Key3D& k : keys3D()) {
        const QString key = QString::fromUtf8(k.key);
        if (k.integer)
            s.*k.integer = ini.ReadInteger(k3DSection, key, s.*k.integer);
        else if (k.decimal)
            s.*k.decimal = parseDecimal(ini.ReadString(k3DSection, key, QString())).value_or(s.*k.decimal);
        else
            s.*k.flag = ini.ReadBool(k3DSection, key, s.*k.flag);
    }
    return s;
}

// Decimals are written as text through decimalText(), the form Load3DViewSettings() parses, so the
// decimal sign does not depend on the locale.
bool Save3DViewSettings(const QString& iniPath, const T3DViewSettings& s)
{
    std::optional<IniFile> ini = openForUpdate(iniPath);
    if (!ini)
        return false;
    for (const Key3D& k : keys3D()) {
        const QString key = QString::fromUtf8(k.key);
        if (k.integer)
            ini->WriteInteger(k3DSection, key, s.*k.integer);
        else if (k.decimal)
            ini->WriteString(k3DSection, key, decimalText(s.*k.decimal));
        else
            ini->WriteBool(k3DSection, key, s.*k.flag);
    }
    return commit(*ini);
}

// ---- Tool windows ----------------------------------------------------------------------

void LoadWindowSettings(const TWindowSettingsLayout& layout, const QString& iniPath, QWidget& form)
{
    QString path = iniPath;
    if (!fileExists(iniPath)) {
        if (layout.rule == SectionRule::OnlyWhenFileExists)
            return;
        if (layout.rule == SectionRule::FallbackWhenMissing) {
            // The fallback is a source for reading. SaveWindowSettings() still writes to the path
            // it is given, so the first save creates the user's own file.
            const QString fallback = GetFallbackIniFileName();
            if (!fallback.isEmpty())
                path = fallback;
        }
    }
    const IniFile ini(path);
    // The bindings place the window on the screen (a position saved on another
    // screen layout, or above the screen, must not leave the title bar out of reach).
    LoadBindings(ini, layout.keys, form);
}

bool SaveWindowSettings(const TWindowSettingsLayout& layout, const QString& iniPath, const QWidget& form)
{
    // Under this rule a save must not create the file. Having nothing to do counts as success, so
    // the caller sees no failure.
    if (layout.rule == SectionRule::OnlyWhenFileExists && !fileExists(iniPath))
        return true;
    std::optional<IniFile> ini = openForUpdate(iniPath);
    if (!ini)
        return false;
    SaveBindings(*ini, layout.keys, form);
    return commit(*ini);
}

namespace {

// The name must be one that FindWindowSettingsSpec() knows. Inside LoadWindowSettings() and
// SaveWindowSettings() the parameter of the same name hides this function.
const TWindowSettingsLayout& layout(const char* window)
{
    return FindWindowSettingsSpec(QString::fromLatin1(window));
}

const QString kPaperForm = QStringLiteral("紙の種類");
const QString kPaperSize = QStringLiteral("紙サイズフラグ");
const QString kPaperOrientation = QStringLiteral("紙の向き");
const QString kPrinterIndex = QStringLiteral("プリンタインデックス");

} // namespace

// Fills the print window from its bindings and returns the paper choice separately, since that
// belongs to the printer and not to a control. The suffix selects one of several sets of print
// settings and must be the one used when saving.
TPrinterPaperSettings LoadPrintSettings(const QString& iniPath, const QString& suffix, QWidget& frmPrint)
{
    const IniFile ini(iniPath);
    LoadBindings(ini, layout("Print").keys, frmPrint, suffix);
    // The paper keys take the suffix unconditionally, unlike bindings, which do so only when
    // marked as suffixed.
    const QString section = kSectionPrint + suffix;
    TPrinterPaperSettings paper;
    paper.formName = ini.ReadString(section, kPaperForm, paper.formName);
    paper.paperSizeFlag = ini.ReadInteger(section, kPaperSize, paper.paperSizeFlag);
    paper.orientation = ini.ReadInteger(section, kPaperOrientation, paper.orientation);
    paper.printerIndex = ini.ReadInteger(section, kPrinterIndex, paper.printerIndex);
    return paper;
}

// Window values and paper choice go into the same copy of the file and are committed together, so
// a failed write keeps the earlier set of both.
bool SavePrintSettings(const QString& iniPath, const QString& suffix, const QWidget& frmPrint,
                       const TPrinterPaperSettings& paper)
{
    std::optional<IniFile> ini = openForUpdate(iniPath);
    if (!ini)
        return false;
    SaveBindings(*ini, layout("Print").keys, frmPrint, suffix);
    const QString section = kSectionPrint + suffix;
    ini->WriteString(section, kPaperForm, paper.formName);
    ini->WriteInteger(section, kPaperSize, paper.paperSizeFlag);
    ini->WriteInteger(section, kPaperOrientation, paper.orientation);
    ini->WriteInteger(section, kPrinterIndex, paper.printerIndex);
    return commit(*ini);
}

// Reads the start values into the shared state record first and fills the window only when none of
// them is empty. On false the window is untouched, but the record already holds whatever the file
// supplied.
bool LoadGMSyncSettings(const QString& iniPath, QWidget& frmGMSync)
{
    const IniFile ini(iniPath);
    // A start value missing from the file keeps what the state record holds.
    bool allSet = true;
    for (const SettingBinding& b : GMSyncDefaultBindings()) {
        // The field pointer is used without a test, so the entries of GMSyncDefaultBindings() must
        // have their state field set.
        QString& field = brevant_setting.*b.stateField;
        field = ini.ReadString(b.section, b.key, field);
        // The loop carries on after an empty value so that the remaining fields are still read
        // from the file.
        allSet = allSet && !field.isEmpty();
    }
    if (!allSet)
        return false;
    LoadBindings(ini, layout("GMSync").keys, frmGMSync);
    return true;
}

bool SaveGMSyncSettings(const QString& iniPath, const QWidget& frmGMSync)
{
    return SaveWindowSettings(layout("GMSync"), iniPath, frmGMSync);
}

// Stores the start values from the shared record and needs no window. The sections are used
// without a suffix, just as LoadGMSyncSettings() reads them.
bool SaveGMSyncDefaults(const QString& iniPath)
{
    std::optional<IniFile> ini = openForUpdate(iniPath);
    if (!ini)
        return false;
    for (const SettingBinding& b : GMSyncDefaultBindings())
        ini->WriteString(b.section, b.key, brevant_setting.*b.stateField);
    return commit(*ini);
}

void LoadSelectElementSettings(const QString& iniPath, QWidget& frmSelectElement)
{
    LoadWindowSettings(layout("SelectElement"), iniPath, frmSelectElement);
    // Done after the bindings so that the options window has the last word on this button: item 0
    // of its radio group hides it, the others show it. While no options window exists, the button
    // stays as loaded.
    if (auto* button = frmSelectElement.findChild<QWidget*>(QStringLiteral("bbtnModifyElement")))
        if (frmSettings)
            button->setVisible(frmSettings->radiogrpSelectElementMofityDisplay->itemIndex() != 0);
}

bool SaveSelectElementSettings(const QString& iniPath, const QWidget& frmSelectElement)
{
    return SaveWindowSettings(layout("SelectElement"), iniPath, frmSelectElement);
}

// Defines a load and save pair for a window that needs nothing beyond its bindings. The name is
// used twice: Snap gives LoadSnapSettings() and SaveSnapSettings(), and, turned into a string, the
// key "Snap" for layout().
#define BREVANT_WINDOW_SETTINGS(name)                                                                                  \
    void Load##name##Settings(const QString& iniPath, QWidget& form)                                                   \
    {                                                                                                                  \
        LoadWindowSettings(layout(#name), iniPath, form);                                                                \
    }                                                                                                                  \
    bool Save##name##Settings(const QString& iniPath, const QWidget& form)                                             \
    {                                                                                                                  \
        return SaveWindowSettings(layout(#name), iniPath, form);                                                         \
    }

// A name added here also needs an entry that FindWindowSettingsSpec() can find; the compiler does
// not check this, because the lookup is by text at run time.
BREVANT_WINDOW_SETTINGS(TakeoutDataFromMobile)
BREVANT_WINDOW_SETTINGS(Snap)
BREVANT_WINDOW_SETTINGS(NewElement)
BREVANT_WINDOW_SETTINGS(ActiveGrid)
BREVANT_WINDOW_SETTINGS(CheckNode)
BREVANT_WINDOW_SETTINGS(SearchElement)
BREVANT_WINDOW_SETTINGS(ExportPixelStore)
BREVANT_WINDOW_SETTINGS(SymbolPicture)
BREVANT_WINDOW_SETTINGS(Project)
BREVANT_WINDOW_SETTINGS(GISDsetModify)
BREVANT_WINDOW_SETTINGS(Junc)
BREVANT_WINDOW_SETTINGS(LinkLine)
BREVANT_WINDOW_SETTINGS(TransForm)
BREVANT_WINDOW_SETTINGS(GoogleGeoCoding)
BREVANT_WINDOW_SETTINGS(ColorProperty)
BREVANT_WINDOW_SETTINGS(LayerExport)
BREVANT_WINDOW_SETTINGS(ComputeDistance)
BREVANT_WINDOW_SETTINGS(CreateKeba)
BREVANT_WINDOW_SETTINGS(CreateSmartStyle)
BREVANT_WINDOW_SETTINGS(CreateLIDARProject)
BREVANT_WINDOW_SETTINGS(CreateViewBox)
BREVANT_WINDOW_SETTINGS(SplitPolygon)
BREVANT_WINDOW_SETTINGS(CreatePolygon)
BREVANT_WINDOW_SETTINGS(Centroid)
BREVANT_WINDOW_SETTINGS(PolMerge)
BREVANT_WINDOW_SETTINGS(CheckTwist)
BREVANT_WINDOW_SETTINGS(MarkingXY)
BREVANT_WINDOW_SETTINGS(Mova)
BREVANT_WINDOW_SETTINGS(CreateHolePolygon)
BREVANT_WINDOW_SETTINGS(InfoElement)
BREVANT_WINDOW_SETTINGS(Overlap)
BREVANT_WINDOW_SETTINGS(KivoGetLatLon)
BREVANT_WINDOW_SETTINGS(PanoMain)
BREVANT_WINDOW_SETTINGS(Sub)
BREVANT_WINDOW_SETTINGS(ConvertSHPDBFLabel)
BREVANT_WINDOW_SETTINGS(ModifyLabel)
BREVANT_WINDOW_SETTINGS(RapidClip)
BREVANT_WINDOW_SETTINGS(KivoKaikou)
BREVANT_WINDOW_SETTINGS(KivoKaikouKyotai)

#undef BREVANT_WINDOW_SETTINGS
