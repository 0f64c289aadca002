// A library that exports something, but no DSM_Entry: the DSM loader must close it
// again and offer no TWAIN sources.
extern "C" [[gnu::visibility("default")]] int folionix_not_a_dsm() {
    return 42;
}
