// What the program asks of the system: its language id and the folder beside the program.
#pragma once

#include <QLocale>
#include <QString>

namespace orvane::platform {

inline constexpr int kLangChinesePrc = 2052; // 0x0804, Chinese as used in China

// GetSystemDefaultLangID: 2052 exactly for zh_CN; other Chinese locales get their own ids,
// English (United States) 1033, anything else 0. Only 2052 counts as Chinese.
int languageIdOf(const QLocale& locale);
int systemLanguageId();

// The folder of the running program, or, when that is not writable (an installed copy),
// the user's pictures folder + "/Orvane".
QString programFolder();
QString programFolderFor(const QString& executableFolder);

} // namespace orvane::platform
