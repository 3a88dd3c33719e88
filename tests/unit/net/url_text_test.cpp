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
      // Nothing to drop: an "@" past the authority belongs to the path or query.
      {"https://host/download/a@b.tar.gz", "https://host/download/a@b.tar.gz"},
      {"https://host/p?mail=a@b", "https://host/p?mail=a@b"},
      {"https://files.example.com", "https://files.example.com"},
      {"not a url@all", "not a url@all"},
      {"path//user:pw@host", "path//user:pw@host"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(url_for_text(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace net
