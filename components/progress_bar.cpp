/*
 * Keeps the bar's range and position and mirrors them to the view, if one is attached; both
 * single-bound setters go through SetRange, so its check covers them.
 */
#include "components/progress_bar.h"

#include "platform/errors.h"

namespace corvane::components {

void TProgressBar::SetMin(std::int32_t minimum) { SetRange(minimum, max_); }

void TProgressBar::SetMax(std::int32_t maximum) { SetRange(min_, maximum); }

void TProgressBar::SetRange(std::int32_t minimum, std::int32_t maximum) {
  if (maximum < minimum) throw EInvalidOperation("TProgressBar property out of range");
  if (minimum == min_ && maximum == max_) return;
  const bool minimum_lowered = minimum < min_;
  min_ = minimum;
  max_ = maximum;
  if (view_ != nullptr) view_->SetRange(min_, max_);
  // Lowering the minimum moves the position there: at 50 in 0..100, SetMin(-10) gives -10, while
  // SetMin(60) leaves 50.
  if (minimum_lowered) SetPosition(min_);
}

void TProgressBar::SetPosition(std::int32_t position) {
  position_ = position;
  if (view_ != nullptr) view_->SetPosition(position_);
}

void TProgressBar::AttachView(ProgressBarView* view) {
  view_ = view;
  if (view_ != nullptr) {
    view_->SetRange(min_, max_);
    view_->SetPosition(position_);
  }
}

}  // namespace corvane::components
