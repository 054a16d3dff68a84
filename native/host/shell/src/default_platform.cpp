#include <korvane/shell/shell.hpp>

namespace korvane::shell {

// Lives with the platform backend so the core links without one.
Result<std::unique_ptr<Shell>> Builder::build(ShellContext context)
{
    return build(std::move(context), make_platform());
}

}
