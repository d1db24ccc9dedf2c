// The translations are built into the program (see CMakeLists.txt); Qt's translator reads them
// without an application object.
#include "messages.h"

#include "platform/System.h"

#include <QTranslator>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qnplay {

const char* text(const char* context, const char* message)
{
    // Built once, on the first call. Null means messages go out as written: the system language is
    // another one, or the translation did not load.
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
    // Only the call that inserts an entry fills it. Entries are not erased or changed afterwards
    // and map nodes do not move, so the returned pointer outlives the lock.
    auto [it, added] = kept.try_emplace({context, message});
    if (added) {
        const QString translated = chinese->translate(context, message);
        it->second = translated.isEmpty() ? message : translated.toStdString();
    }
    return it->second.c_str();
}

std::string field(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they are copied unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        // Escaping the backslash itself keeps a typed \t, which becomes \\t, distinct from a real
        // tab, which becomes \t.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7f) {
            // Four characters and the terminator, as in \x1b.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            out += escape;
        } else
            out += c;
    }
    return out;
}

} // namespace qnplay
