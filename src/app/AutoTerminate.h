#pragma once
// The auto-terminate file: a maintenance stop for every copy started from one
// program folder. "<program>.terminate" beside the executable, an INI file (CP932)
// with the section "自動終了": the stop flag "値", and who ordered the stop when
// ("設定された時刻", "実行ユーザー名", "実行マシン名"). New copies refuse to start while
// the flag is above 0; running copies end at their next poll when it is exactly 1.
// UI thread only.

#include <QDateTime>
#include <QString>

#include <functional>

// How often a running copy looks at the file (every 10 minutes), and how long the
// notice stays before the copy ends.
inline constexpr int kAutoTerminatePollIntervalMs = 600000;
inline constexpr int kAutoTerminateNoticeMs = 5000;

// Where the file lies: the executable's path with its extension replaced by ".terminate".
QString AutoTerminateFilePath();
// 0 when the file does not exist; else the whole number in "値" (0 when missing or
// not a whole number).
int ReadAutoTerminateFlag();

// Writes "値" = 1 and the three information keys (the file is created when
// missing, other keys and sections are kept). False with a reason in error when
// the file cannot be written.
bool CreateAutoTerminateFile(QString* error = nullptr, const QDateTime& now = QDateTime::currentDateTime());
// Deletes the file; nothing happens when there is none. False with a reason when
// a file that exists cannot be deleted.
bool DeleteAutoTerminateFile(QString* error = nullptr);

// What the poll does when the flag is 1: show the notice, wait, save the
// modified layers as a close would (nobody is there to answer a question), then
// end the program at once. When a layer could not be saved the program keeps
// running with its edits (saveEdits has logged which) and the notice is closed.
struct AutoTerminatePollActions {
    std::function<void()> showNotice;
    std::function<void(int ms)> wait;
    // False: something could not be saved, the program must not end.
    std::function<bool()> saveEdits;
    std::function<void()> closeNotice;
    std::function<void()> exitNow;
};
// One poll: true when the flag was exactly 1 and the actions ran.
bool PollAutoTerminateFile(const AutoTerminatePollActions& actions);

// The messages of the stop.
inline const QString kAutoTerminateStartRefusedMessage =
    QStringLiteral("メンテナンス中です。しばらくして試してください\r(自動終了モードが設定されています)");
inline const QString kAutoTerminateNoticeTitle = QStringLiteral("自動終了");
inline const QString kAutoTerminateNoticeMessage = QStringLiteral("自動終了命令が設定されていますので強制終了します");
inline const QString kAutoTerminateCreatedMessage = QStringLiteral(
    "アプリケーション自動終了命令が実行されました\r(*.terminateファイルが作成されました) \r\rアプリケーションは最大10分以内に終了します");
inline const QString kAutoTerminateDeletedMessage =
    QStringLiteral("アプリケーション自動終了命令ファイルに\r削除命令が実行されました");
