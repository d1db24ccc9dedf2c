// The parser of every qnplay command, and the words several commands share.
#include "cli.h"

#include <cstdio>

#include "messages.h"

namespace qnplay {

Commands::Commands(Usage usage) : m_usage(usage)
{
    // The usages are the tool's own, in the system's language: none of CLI11's help text.
    m_app.set_help_flag("-h,--help");
    m_app.require_subcommand(1);
}

CLI::App& Commands::add(const std::string& name, std::function<int()> run, Usage usage)
{
    CLI::App* command = m_app.add_subcommand(name);  // with the tool's help flag
    m_commands.push_back({command, std::move(run), usage ? usage : m_usage});
    return *command;
}

int Commands::run(int argc, char** argv)
{
    try {
        m_app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The usage of the command named, or the tool's when none is: asked for, on stdout.
        const bool help = dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr;
        Usage usage = m_usage;
        for (const Command& c : m_commands)
            if (c.app->parsed()) {
                usage = c.usage;
                break;
            }
        const int status = usage(help ? stdout : stderr);
        return help ? 0 : status;
    }
    for (const Command& c : m_commands)
        if (c.app->parsed())
            return c.run();
    return m_usage(stderr);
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
    command.add_option("--site", source.site);
}

} // namespace qnplay
