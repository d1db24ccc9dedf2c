// The review window's texts (with the motion and export dialogs') in the system's language:
// Simplified Chinese where the player's tips are Chinese, English otherwise.
#pragma once

#include "platform/System.h"

// Installs the Chinese texts when `languageId` is Chinese; false when it is not, or they do
// not load. Once per process; later calls change nothing.
bool installTranslations(int languageId = orvane::platform::systemLanguageId());
