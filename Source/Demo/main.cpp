// The program's entry point outside Windows and the web page: options, then the show.
#include "Demo/runDemo.h"

int main(int argc, char** argv) {
    DemoOptions options;
    int exitCode = 0;
    if (!readCommandLine(argc, argv, options, exitCode)) return exitCode;
    return runDemo(options);
}
