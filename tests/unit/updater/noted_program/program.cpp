// A small program carrying this program's version note, which the updater's tests copy into packages and
// rewrite to the version a case needs. The version is a placeholder of the length those versions have.
#include "updater/version_note.h"

KTC_VERSION_NOTE("9.9.9");

int main() { return 0; }
