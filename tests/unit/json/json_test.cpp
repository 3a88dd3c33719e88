#include "json/json.h"

#include <gtest/gtest.h>

namespace {

TEST(Json, WritesKeysInInsertionOrderAndEscapesOnlyWhatJsonRequires) {
  json::Value v = json::Value::object();
  v["zeta"] = "q\"b\\n\nt\x01 é/";
  v["alpha"] = nullptr;
  v["mid"] = true;
  EXPECT_EQ(json::compact(v), "{\"zeta\":\"q\\\"b\\\\n\\nt\\u0001 é/\",\"alpha\":null,\"mid\":true}");
  EXPECT_EQ(json::pretty(v), "{\n  \"zeta\": \"q\\\"b\\\\n\\nt\\u0001 é/\",\n  \"alpha\": null,\n  \"mid\": true\n}");
}

TEST(Json, StrictReading) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"object", R"({"a":1})", true},
      {"surrounding whitespace", " \t\r\n{\"a\":1} \n", true},
      {"nested duplicate is fine in different objects", R"({"a":{"b":1},"c":{"b":2}})", true},
      {"duplicate key", R"({"a":1,"a":1})", false},
      {"nested duplicate key", R"({"a":{"b":1,"b":2}})", false},
      {"trailing text", R"({"a":1} x)", false},
      {"two values", R"({} {})", false},
      {"trailing comma", R"({"a":1,})", false},
      {"comment", "{/*c*/}", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}", false},
      {"form feed is not whitespace", "\f{}", false},
      {"empty", "", false},
      {"NUL byte and text after the value", std::string("{\"a\":1}\0x", 8), false},
      {"NUL byte after the value", std::string("{}\0", 3), false},
      {"NUL byte inside a string", std::string("{\"a\":\"\0\"}", 8), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::parse_strict(c.text).has_value(), c.valid) << c.name;
  }
}

TEST(Json, NestingIsBoundedForEveryReaderAndTheFaultIsNamed) {
  auto nested = [](int levels, char open, char close) {
    return std::string(static_cast<std::size_t>(levels), open) + std::string(static_cast<std::size_t>(levels), close);
  };
  EXPECT_TRUE(json::parse_strict(nested(json::kMaxNesting, '[', ']')));
  std::string objects;
  for (int i = 0; i < json::kMaxNesting; ++i) objects += "{\"a\":";
  EXPECT_TRUE(json::parse_strict(objects + "1" + std::string(json::kMaxNesting, '}')));
  for (const std::string& deep :
       {nested(json::kMaxNesting + 1, '[', ']'), objects + "{}" + std::string(json::kMaxNesting, '}'),
        "{\"a\":" + nested(100000, '[', ']') + "}", nested(100000, '[', ']')}) {
    EXPECT_FALSE(json::parse_strict(deep));
    EXPECT_EQ(json::parse_strict_or_fault(deep).error(), "nested more than 64 levels deep");
  }
  // Deep and broken: the depth is what is named, and nothing of it is kept.
  EXPECT_EQ(json::parse_strict_or_fault(std::string(100000, '[')).error(), "nested more than 64 levels deep");
  EXPECT_EQ(json::parse_strict_or_fault("{\"a\":\"\\ud800\"}").error(), "not valid JSON text");
  // What is read writes back without trouble.
  EXPECT_EQ(json::compact(*json::parse_strict(nested(json::kMaxNesting, '[', ']'))), nested(json::kMaxNesting, '[', ']'));
}

TEST(Json, RecordFieldsFromObjectOrExactArray) {
  auto object = *json::parse_strict(R"({"b":2,"x":9,"a":1})");
  auto fields = json::record_fields(object, {"a", "b", "c"});
  ASSERT_TRUE(fields);
  EXPECT_EQ(*(*fields)[0], 1);
  EXPECT_EQ(*(*fields)[1], 2);
  EXPECT_EQ((*fields)[2], nullptr);

  auto array = *json::parse_strict(R"([1,2,3])");
  ASSERT_TRUE(json::record_fields(array, {"a", "b", "c"}));
  EXPECT_FALSE(json::record_fields(array, {"a", "b"}));
  EXPECT_FALSE(json::record_fields(*json::parse_strict("\"text\""), {"a"}));
}

}  // namespace
