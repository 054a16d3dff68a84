#include <korvane/app/app.hpp>

int main()
{
    korvane::app::app_main();
}
