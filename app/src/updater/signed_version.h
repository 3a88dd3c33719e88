#pragma once
// The version a package's signature covers. The package script signs every package with the trusted
// comment "korrin-tarvine-cloud <version> <platform>", which the signature's global part covers; the
// manifest beside it is not signed, so without this check whoever serves the update address could offer an
// older signed release (with its known faults) under a newer version.

#include <string_view>

#include "updater/minisign.h"
#include "util/result.h"

namespace updater {

/// Succeeds when the signature's trusted comment names exactly `offered_version` (same text) for this
/// platform. Fails with "the package is version X; the update offers Y", with "the package is for P; this
/// program runs on linux-x86_64", or, for a comment of any other form, with "the update's signature names
/// no version (trusted comment: …)". The signature must already be verified.
util::Status check_signed_version(const Signature& signature, std::string_view offered_version);

}  // namespace updater
