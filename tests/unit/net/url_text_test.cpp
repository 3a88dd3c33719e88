#include "net/url_text.h"

#include <gtest/gtest.h>

namespace net {
namespace {

TEST(UrlForText, DropsTheUserInformationAndNothingElse) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://user:secret@files.example.com/p.tar.gz", "https://files.example.com/p.tar.gz"},
      {"http://user@127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"http://:secret@host", "http://host"},
      {"https://user:p@ss@host/a", "https://host/a"},            // an unescaped "@" in the password
      {"https://user:p?s#s@host/a?b#c", "https://host/a?b#c"},  // "?" and "#" in the password
      {"https://user:p%40ss@host:443/", "https://host:443/"},
      {"//user:pw@host/a", "//host/a"},
      {"ftp://u:p@host/", "ftp://host/"},
      {"https://u:p@[::1]:8080/x", "https://[::1]:8080/x"},
      {"imap://user;AUTH=PLAIN:pw@host/", "imap://host/"},  // login options are part of the login
      // Only the login goes; the rest is shown as given, not as the parser would rewrite it.
      {"HTTPS://User:Pw@Host/A%20b", "HTTPS://Host/A%20b"},
      {"https://user:pa%2Fss@host", "https://host"},
      // No parser takes these as addresses; what may be a password (one holding an unescaped "/") goes.
      {"https://user:pa/ss@host/x", "https://host/x"},
      // Nothing to drop: an "@" past the authority belongs to the path or query.
      {"https://host/download/a@b.tar.gz", "https://host/download/a@b.tar.gz"},
      {"https://host/p?mail=a@b", "https://host/p?mail=a@b"},
      {"https://host?x=a@b", "https://host?x=a@b"},
      {"https://host#to@b", "https://host#to@b"},
      {"https://[::1]:8080/a@b", "https://[::1]:8080/a@b"},
      {"https://files.example.com", "https://files.example.com"},
      {"not a url@all", "not a url@all"},
      {"path//user:pw@host", "path//user:pw@host"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(url_for_text(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace net
