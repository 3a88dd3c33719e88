#pragma once
// Compares a screenshot with a stored reference image, allowing the small differences that text
// anti-aliasing and a blinking caret make between runs.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace e2e {

/// Success when `png` (PNG bytes) has the reference's size and at most 1 % of its pixels differ from it by
/// more than 48 levels in a channel. With KTC_UPDATE_REFERENCES=1 in the environment the reference is
/// (re)written from `png` instead. A failing image is kept in the working folder as NAME.actual.png.
::testing::AssertionResult matches_reference(const std::string& png, const std::filesystem::path& reference);

}  // namespace e2e
