/*
 * Brings the captured stdout into the form that the model predicts, then has find_seed name the
 * seed. Line ends are undone first, so that title and prompt can be compared as plain text; the
 * prompt is then cut out, as the model has none.
 */
#include "show_under_wine.h"

#include <gtest/gtest.h>
#include <optional>

#include "show_model.h"
#include "text_mode.h"

namespace qx_test {

const char* const wine_pause_prompt = "Press any key to continue... ";

long long seed_of_wine_show(const CommandOutput& run)
{
    const std::optional<std::string> written = from_text_mode(run.out);
    if (!written.has_value()) {
        ADD_FAILURE() << "stdout has a line feed that did not go through text mode";
        return -1;
    }
    const std::string title = title_screen();
    const std::string prompt = wine_pause_prompt;
    // compare() stops at the end of a shorter output, which then counts as different instead of
    // throwing.
    if (written->compare(0, title.size() + prompt.size(), title + prompt) != 0) {
        ADD_FAILURE() << "stdout does not begin with the title and Wine's prompt:\n"
                      << written->substr(0, title.size() + prompt.size());
        return -1;
    }
    const std::string show = title + written->substr(title.size() + prompt.size());
    const long long seed = find_seed(show, static_cast<std::uint32_t>(run.exit.started_at),
                                     static_cast<std::uint32_t>(run.exit.ended_at));
    if (seed == -1)
        ADD_FAILURE() << "the output is no show of the seconds in which qx.exe ran";
    return seed;
}

}  // namespace qx_test
