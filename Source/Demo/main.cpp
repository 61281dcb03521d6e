#include <cstdio>
#include <string>

#include "Demo/runDemo.h"

int main(int argc, char** argv)
{
    DemoOptions options;
    std::string error;
    if (!parseDemoOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "meadow: %s\n", error.c_str());
        return 2;
    }
    return runDemo(options);
}
