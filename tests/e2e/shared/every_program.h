#pragma once
// A case table written once and run against every program: the Linux build, the 64-bit
// Windows build under wine64 and the 32-bit one under the 32-bit wine loader; the saver's
// tables also on Wayland (the Linux build on sway's layer shell). The programs are the first
// parameter, the case the second; the test names read program/Suite.Test/case.

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "machine.h"

namespace tunnix::e2e {

template <class Case>
class OnEveryProgram : public ::testing::TestWithParam<std::tuple<Program, Case>> {
protected:
    void SetUp() override {
        if (auto why = cannot_run(program())) GTEST_SKIP() << *why;
    }
    Program program() const { return std::get<0>(this->GetParam()); }
    const Case& which() const { return std::get<1>(this->GetParam()); }
};

struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return std::string(std::get<1>(info.param).name);
    }
};

}  // namespace tunnix::e2e

#define TUNNIX_E2E_ON_EVERY_PROGRAM(suite, cases)                                                                    \
    INSTANTIATE_TEST_SUITE_P(                                                                                        \
        linux, suite, ::testing::Combine(::testing::Values(::tunnix::e2e::Program::Linux), cases),                   \
        ::tunnix::e2e::CaseName());                                                                                  \
    INSTANTIATE_TEST_SUITE_P(                                                                                        \
        wine64, suite, ::testing::Combine(::testing::Values(::tunnix::e2e::Program::Win64), cases),                  \
        ::tunnix::e2e::CaseName());                                                                                  \
    INSTANTIATE_TEST_SUITE_P(                                                                                        \
        wine32, suite, ::testing::Combine(::testing::Values(::tunnix::e2e::Program::Win32), cases),                  \
        ::tunnix::e2e::CaseName())

// The saver's cases: every program, and the Linux build on Wayland as well.
#define TUNNIX_E2E_ON_EVERY_DISPLAY(suite, cases)                                                                    \
    TUNNIX_E2E_ON_EVERY_PROGRAM(suite, cases);                                                                       \
    INSTANTIATE_TEST_SUITE_P(                                                                                        \
        wayland, suite, ::testing::Combine(::testing::Values(::tunnix::e2e::Program::Wayland), cases),               \
        ::tunnix::e2e::CaseName())
