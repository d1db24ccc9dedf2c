// The parser of every qnplay command, and the words several commands share.
#include "cli.h"

#include <cstdio>

#include "messages.h"

namespace qnplay {

Commands::Commands(Usage usage) : m_usage(usage)
{
    // The usages are the tool's own, in the system's language: none of CLI11's help.
    m_app.set_help_flag();
    m_app.require_subcommand(1);
}

CLI::App& Commands::add(const std::string& name, std::function<int()> run, Usage usage)
{
    CLI::App* command = m_app.add_subcommand(name);  // without a help flag, as the tool has none
    m_commands.push_back({command, std::move(run), usage ? usage : m_usage});
    return *command;
}

int Commands::run(int argc, char** argv)
{
    try {
        m_app.parse(argc, argv);
    } catch (const CLI::ParseError&) {
        // The usage of the command named, or the tool's when none is.
        for (const Command& c : m_commands)
            if (c.app->parsed())
                return c.usage();
        return m_usage();
    }
    for (const Command& c : m_commands)
        if (c.app->parsed())
            return c.run();
    return m_usage();
}

int regionWithoutArea(int width, int height)
{
    if (width > 0 && height > 0)
        return 0;
    std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the region needs a width and a height above 0\n"));
    return 2;
}

void addCatalogueSource(CLI::App& command, CatalogueSource& source)
{
    command.add_option("DIR_OR_DB", source.where)->required();
    command.add_option("--db", source.db);
}

} // namespace qnplay
