/*
 * Turns command-line words into ParsedArgs, checking each against the given known options and
 * throwing UsageError for anything it cannot place. A help request only sets a flag and may appear
 * anywhere. UsageFailure prints the message with a hint to use --help and returns ExitUsage.
 */
#include "cli/Arguments.h"

#include <algorithm>
#include <iostream>

namespace torvane::cli {

ParsedArgs ParseArgs(const Args& args, std::initializer_list<KnownOption> options) {
    ParsedArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (IsHelpRequest(name)) {
            parsed.help = true;
            continue;
        }
        if (!name.starts_with("-") || name == "-") throw UsageError("unexpected argument '" + name + "'");
        // Only a "--" word is split at '='. For example, "--port=COM3" gives the name "--port" and
        // the value "COM3". A single-dash word containing '=' is looked up whole.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto known = std::find_if(options.begin(), options.end(), [&](const KnownOption& o) { return o.name == name; });
        if (known == options.end()) throw UsageError("unknown option '" + name + "'");
        // This catches a repeat because the earlier use was already stored in values.
        if (parsed.has(name) && !known->repeatable) throw UsageError(name + " is given twice");
        std::string value;
        if (known->takesValue) {
            if (inlineValue) value = *inlineValue;
            else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) value = args[++i];
            else throw UsageError(name + " needs a value");
            // This also rejects an empty inline value such as "--port=".
            if (value.empty()) throw UsageError(name + " needs a value");
        } else if (inlineValue) {
            throw UsageError(name + " takes no value");
        }
        // The repeated list keeps each value of a repeatable option in the order given.
        if (known->repeatable) parsed.repeated[name].push_back(value);
        parsed.values.emplace(name, std::move(value));
    }
    return parsed;
}

int UsageFailure(std::string_view command, std::string_view what) {
    std::cerr << "torvane-cli " << command << ": " << what << "\n"
              << "'torvane-cli " << command << " --help' lists its options.\n";
    return ExitUsage;
}

}  // namespace torvane::cli
