// Stand-in for the progress bar component: minimum, maximum and position as signed 32-bit
// values with the component's range rules; a view (the real bar) follows every change.
#pragma once

#include <cstdint>

namespace corvane::components {

class ProgressBarView {
 public:
  virtual void SetRange(std::int32_t minimum, std::int32_t maximum) = 0;
  virtual void SetPosition(std::int32_t position) = 0;

 protected:
  ~ProgressBarView() = default;
};

class TProgressBar {
 public:
  std::int32_t Min() const { return min_; }
  std::int32_t Max() const { return max_; }
  std::int32_t Position() const { return position_; }

  // A maximum below the minimum raises EInvalidOperation "TProgressBar property out of range".
  void SetMin(std::int32_t minimum);
  void SetMax(std::int32_t maximum);
  void SetRange(std::int32_t minimum, std::int32_t maximum);
  // Passed on unchanged, also outside the range.
  void SetPosition(std::int32_t position);

  // The view is told the current range and position at once, then every change.
  void AttachView(ProgressBarView* view);

 private:
  std::int32_t min_ = 0;
  std::int32_t max_ = 100;
  std::int32_t position_ = 0;
  ProgressBarView* view_ = nullptr;
};

}  // namespace corvane::components
