// SPDX-License-Identifier: MIT
// The benchmarks' console report, which also notes each benchmark's median
// (or, with a single repetition, its only time), so that a program can give
// ratios between kernels and peers measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Keeps the console report and notes each benchmark's median (or, with a
// single repetition, its only time) in microseconds.
class median_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") medians[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration && !medians.count(name)) medians[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};
