// Linked into every test executable of the sanitizer build. GL drivers and SDL unload
// their plug-in libraries when the last context goes; allocations those libraries never
// freed are then reported by the leak checker with "<unknown module>" frames that no
// suppression can name. Keeping every library loaded until exit lets Tests/lsan.supp
// suppress them by library name, while leaks in our own code are still reported.
extern "C" int dlclose(void*) { return 0; }
