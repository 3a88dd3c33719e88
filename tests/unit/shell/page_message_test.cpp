/*
 * Feeds read_page_message a table of raw call texts and checks, for each, the id it recovers and
 * then either the parsed call or the exact error text. A rejected call still carries its id
 * whenever the reader found one, so the error can be answered.
 */
#include <gtest/gtest.h>

#include "shell/bridge/bridge_script.h"
#include "shell/bridge/page_message.h"

namespace shell {
namespace {

// One row of the table: the raw text, the id the reader must report whether or not the call
// parses, and the expected error text.
struct Case {
  const char* name;
  std::string text;
  std::optional<std::int64_t> id;  // the id an error can be answered to
  const char* error;               // nullptr: a well-formed call
};

TEST(PageMessage, ReadsCallsAndNamesWhatIsWrongWithTheRest) {
  // The "too large" row wraps kMaxCallMessage letters in the rest of a call, so it is over the
  // limit by the wrapper's bytes yet still yields id 5. The "nested too deep" row opens 100000
  // brackets, far past the 64-level limit named in its error.
  const Case cases[] = {
      {"call", R"({"id":7,"cmd":"get_settings","args":{"a":1}})", 7, nullptr},
      {"args left out", R"({"id":8,"cmd":"get_settings"})", 8, nullptr},
      {"whole double id", R"({"id":9.0,"cmd":"x"})", 9, nullptr},
      {"not JSON", "get_settings", std::nullopt, "the call message cannot be read: not valid JSON text"},
      {"array", "[1,2]", std::nullopt, "the call message is not a JSON object"},
      // A message that cannot be read as a whole is still answered when its id comes first.
      {"trailing text", R"({"id":1,"cmd":"x"} x)", 1, "the call message cannot be read: not valid JSON text"},
      {"lone surrogate", R"({"id":2,"cmd":"x","args":{"a":"\ud800"}})", 2,
       "the call message cannot be read: not valid JSON text"},
      {"invalid UTF-8", "{\"id\":3,\"cmd\":\"x\",\"args\":{\"a\":\"\xC3\x28\"}}", 3,
       "the call message cannot be read: not valid JSON text"},
      {"nested too deep", R"({"id":4,"cmd":"plugin:event|emit","args":{"payload":)" + std::string(100000, '[') +
                              std::string(100000, ']') + "}}",
       4, "the call message cannot be read: nested more than 64 levels deep"},
      {"id after the fault", R"({"cmd":"x","args":{"a":"\ud800"},"id":5})", std::nullopt,
       "the call message cannot be read: not valid JSON text"},
      {"id nested, not top-level", R"({"args":{"id":6},"cmd":)", std::nullopt,
       "the call message cannot be read: not valid JSON text"},
      {"no id", R"({"cmd":"x"})", std::nullopt, "the call message has no whole-number id"},
      {"fractional id", R"({"id":1.5,"cmd":"x"})", std::nullopt, "the call message has no whole-number id"},
      {"text id", R"({"id":"1","cmd":"x"})", std::nullopt, "the call message has no whole-number id"},
      {"no cmd", R"({"id":3})", 3, "the call message has no command name"},
      {"number cmd", R"({"id":3,"cmd":5})", 3, "the call message has no command name"},
      {"args a list", R"({"id":4,"cmd":"login","args":["a"]})", 4, "the arguments of login are not a JSON object"},
      {"args null", R"({"id":4,"cmd":"login","args":null})", 4, "the arguments of login are not a JSON object"},
      {"too large", R"({"id":5,"cmd":"x","args":{"p":")" + std::string(kMaxCallMessage, 'a') + "\"}}", 5,
       "the call message is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_page_message(c.text);
    // The id is compared on every row, errors included. The "id after the fault" row shows that an
    // id is recovered only when it comes before the point where reading fails.
    EXPECT_EQ(read.id, c.id);
    if (c.error) {
      EXPECT_FALSE(read.call);
      EXPECT_EQ(read.error, c.error);
    } else {
      // The ASSERT keeps the dereferences below from running on an empty call. An id of 9.0 comes
      // back as the whole number 9, and a call without args still gets an object.
      ASSERT_TRUE(read.call);
      EXPECT_EQ(read.call->id, *c.id);
      EXPECT_TRUE(read.call->args.is_object());
    }
  }
}

}  // namespace
}  // namespace shell
