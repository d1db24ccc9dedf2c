// The translations are built into the program (see CMakeLists.txt); Qt's translator reads them
// without an application object.
#include "messages.h"

#include "platform/System.h"

#include <QTranslator>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qnplay {

const char* text(const char* context, const char* message)
{
    static const std::unique_ptr<QTranslator> chinese = [] {
        auto t = std::make_unique<QTranslator>();
        if (orvane::platform::systemLanguageId() != orvane::platform::kLangChinesePrc ||
            !t->load(QStringLiteral(":/i18n/qnplay_zh_CN.qm")))
            t.reset();
        return t;
    }();
    if (!chinese)
        return message;
    // Each translation is kept, so that what is handed out stays valid.
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::string> kept;
    std::lock_guard lock(mutex);
    auto [it, added] = kept.try_emplace({context, message});
    if (added) {
        const QString translated = chinese->translate(context, message);
        it->second = translated.isEmpty() ? message : translated.toStdString();
    }
    return it->second.c_str();
}

} // namespace qnplay
