// ShellExecuteW's failure codes, each said in words of its own; numbers it
// does not document as its failures are left to the system's text.

#include <korvane/updater/shell_execute_error.hpp>

#include <gtest/gtest.h>

#include <set>

namespace korvane::updater {
namespace {

TEST(ShellExecuteError, EachFailureCodeHasItsOwnText)
{
    // One text as the user reads it; the others only need to be there, in
    // the same frame, and to differ from each other.
    EXPECT_EQ(shell_execute_error_text(2), "The installer could not be started: its file was not found. (shell error 2)");
    std::intptr_t const documented[] = { 0, 2, 3, 5, 8, 11, 26, 27, 28, 29, 30, 31, 32 };
    std::set<std::string> texts;
    for (auto const code : documented) {
        auto const text = shell_execute_error_text(code);
        ASSERT_TRUE(text) << code;
        EXPECT_TRUE(text->starts_with("The installer could not be started: ")) << *text;
        EXPECT_TRUE(text->ends_with(". (shell error " + std::to_string(code) + ")")) << *text;
        texts.insert(*text);
    }
    EXPECT_EQ(texts.size(), std::size(documented));
    for (std::intptr_t const other : { -1, 1, 4, 6, 10, 12, 25, 33, 42 })
        EXPECT_FALSE(shell_execute_error_text(other)) << other;
}

}
}
