/*
 * Keeps marker pictures in one process-wide hash behind a mutex. Registering returns a prefix plus
 * the key, and the lookup cuts that prefix off again to find the entry. Text without the prefix is
 * turned away before the lock is taken.
 */
#include "kernel/GisPictureSymbols.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace {

// As large as the drawing reads symbol files: sharp for large markers.
constexpr int kSymbolPixels = 256;
const QString kPrefix = QStringLiteral("?picture:");

struct Table {
    std::mutex guard;
    QHash<QString, QImage> pictures;
    int registrations = 0;
};

Table& table()
{
    static Table t;
    return t;
}

} // namespace

QString GisRegisterPictureSymbol(const QString& key, const QImage& picture)
{
    if (picture.isNull())
        return {};
    QImage scaled = picture;
    // Only shrinks: 1024 x 512 becomes 256 x 128, while 100 x 80 keeps its size. Scaling and
    // conversion run before the lock, so other threads don't wait for them.
    if (std::max(picture.width(), picture.height()) > kSymbolPixels)
        scaled = picture.scaled(kSymbolPixels, kSymbolPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Table& t = table();
    const std::lock_guard<std::mutex> lock(t.guard);
    t.pictures.insert(key, scaled);
    ++t.registrations;
    return kPrefix + key;
}

QString GisPictureSymbolText(const QString& key)
{
    Table& t = table();
    const std::lock_guard<std::mutex> lock(t.guard);
    return t.pictures.contains(key) ? kPrefix + key : QString();
}

std::optional<QImage> GisFindPictureSymbol(const QString& symbolText)
{
    if (!symbolText.startsWith(kPrefix))
        return std::nullopt;
    Table& t = table();
    const std::lock_guard<std::mutex> lock(t.guard);
    const auto it = t.pictures.constFind(symbolText.mid(kPrefix.size()));
    if (it == t.pictures.constEnd())
        return std::nullopt;
    // The copy is made under the lock, so registering the key again leaves the caller's image
    // unchanged.
    return *it;
}

int GisPictureSymbolRegistrations()
{
    Table& t = table();
    const std::lock_guard<std::mutex> lock(t.guard);
    return t.registrations;
}
