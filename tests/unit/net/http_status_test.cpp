#include "net/http_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatusText, UsesTheRegisteredReasonPhrase) {
  struct Case {
    long status;
    std::string text;
  };
  const Case cases[] = {
      {200, "200 OK"},
      {302, "302 Found"},
      {404, "404 Not Found"},
      {413, "413 Content Too Large"},
      {422, "422 Unprocessable Content"},
      {500, "500 Internal Server Error"},
      {511, "511 Network Authentication Required"},
      {306, "306 <unknown status code>"},
      {418, "418 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const Case& c : cases) EXPECT_EQ(net::status_text(c.status), c.text);
}

}  // namespace
