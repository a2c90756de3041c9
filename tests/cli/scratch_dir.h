// A fresh, empty directory per test, removed afterwards, and a listing of
// what a test left in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace tarvoku::test {

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised names hold a '/': one folder, not a folder in another
    // that removing the inner one would leave behind.
    std::string name = "tarvoku-cli-" + std::to_string(::getpid()) + "-" + info->test_suite_name() +
                       "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Every path below the directory, relative to it.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      names.insert(e.path().lexically_relative(dir_).generic_string());  // links not followed
    }
    return names;
  }

  std::filesystem::path dir_;
};

}  // namespace tarvoku::test
