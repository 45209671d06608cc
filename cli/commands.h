/*
 * Declares the entry points main dispatches to, one per subcommand, each taking the shared options
 * plus that command's own parsed arguments. Each returns the int that main returns as the process
 * exit status. Arguments arrive as CLI11 left them, mostly text: from, types and mask are passed
 * on unparsed.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session.h"

// The commands of the command line, each over the engine's rows: nothing here reads a list cell
// or parses a text the lists show.
namespace kvl::cli {

// The options every command shares. session is filled by main from --set, --quiet or --verbose,
// --log and the source. json is set by whichever subcommand's --json flag was given, and chooses
// JSON Lines over a table.
struct common {
    session_options session;
    bool json = false;
};

int command_sources(const common& options);
int command_ls(const common& options, const std::string& source, const std::string& path, bool recursive,
               bool deleted_only);
int command_cat(const common& options, const std::string& source, const std::string& path);
int command_recover(const common& options, const std::string& source, const std::vector<std::string>& paths,
                    const std::string& destination);
// from is the text given to --from, a percentage that defaults to "0", not yet a number.
int command_partitions(const common& options, const std::string& source, bool search,
                       const std::string& from);
int command_lost(const common& options, const std::string& source, const std::string& destination);
int command_carve(const common& options, const std::string& source, const std::string& types, int size_mb,
                  const std::string& destination);
// more_than and less_than are MiB bounds. The parser lets at most one of them be given, so an
// empty optional means that side has no bound.
int command_find(const common& options, const std::string& source, const std::string& path,
                 const std::string& mask, std::optional<int> more_than, std::optional<int> less_than);
int command_info(const common& options, const std::string& source, const std::string& path);
int command_save_image(const common& options, const std::string& source, const std::string& out, bool force,
                       bool resume);

}  // namespace kvl::cli
