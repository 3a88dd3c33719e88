/*
 * Turns the update manifest's text into an UpdateManifest, checking each field's type and the
 * version's length and syntax, and offer_from then makes an offer from that result only for a
 * newer version. Every parse failure is one error text, prefixed by `invalid`, that names the
 * field at fault.
 */
#include "updater/manifest.h"

#include "json/json.h"

namespace updater {

namespace {

util::Error invalid(const std::string& why) { return util::Error{"the update manifest is invalid: " + why}; }

}  // namespace

util::Result<UpdateManifest> parse_manifest(std::string_view text) {
  std::optional<json::Value> value = json::parse_strict(text);
  if (!value) return invalid("not one JSON value");
  if (!value->is_object()) return invalid("not a JSON object");
  // `f` is indexed in the order of the names listed here, so reordering this list shifts every
  // index below.
  auto fields = json::record_fields(*value, {"version", "notes", "pub_date", "platforms"});
  if (!fields) return invalid("not a JSON object");
  const auto& f = *fields;

  UpdateManifest m;
  std::optional<std::string> version = json::required_text(f[0]);
  if (!version) return invalid("\"version\" must be a text");
  // Before it is read or quoted in any text.
  if (version->size() > kMaxVersionBytes) {
    return invalid("\"version\" is longer than " + std::to_string(kMaxVersionBytes) + " bytes");
  }
  util::Result<util::SemVer> parsed = util::parse_semver(*version);
  if (!parsed) return invalid(parsed.error());
  m.version = *parsed;

  // Both are read before either is checked, so when both are wrong the error names "notes".
  auto notes = json::optional_text(f[1]);
  auto pub_date = json::optional_text(f[2]);
  if (!notes) return invalid("\"notes\" must be a text");
  if (!pub_date) return invalid("\"pub_date\" must be a text");
  m.notes = *notes;
  m.pub_date = *pub_date;

  if (f[3] == nullptr || !f[3]->is_object()) return invalid("\"platforms\" must be an object");
  // A manifest without an entry for this platform is still valid; `package` then stays empty and
  // the offer carries none.
  auto entry = f[3]->find(std::string(kPlatform));
  if (entry != f[3]->end()) {
    const std::string where = "\"platforms\".\"" + std::string(kPlatform) + "\"";
    if (!entry->is_object()) return invalid(where + " must be an object");
    auto package = json::record_fields(*entry, {"url", "signature"});
    std::optional<std::string> url = json::required_text((*package)[0]);
    std::optional<std::string> signature = json::required_text((*package)[1]);
    if (!url || !signature) return invalid(where + " must hold the texts \"url\" and \"signature\"");
    m.package = Package{*url, *signature};
  }
  return m;
}

std::optional<Offer> offer_from(const UpdateManifest& manifest, const util::SemVer& running) {
  // An equal or older version gives no offer: running 1.2.0 against a manifest of 1.2.0 yields
  // none, while 1.3.0-beta yields one.
  if (!(manifest.version > running)) return std::nullopt;
  return Offer{util::to_string(manifest.version), util::to_string(running), manifest.notes, manifest.pub_date,
               manifest.package};
}

}  // namespace updater
