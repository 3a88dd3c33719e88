// An ELF program for this machine whose shared library cannot be found: it would never start.
int ktc_missing_library_answer();
int main() { return ktc_missing_library_answer(); }
