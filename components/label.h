// The waiting notice. The toolkit draws it from the window's design
// (resources/form1_layout.h): nothing of it changes at run time, so the component holds
// nothing of its own.
#pragma once

namespace corvane::components {

struct TLabel {};

}  // namespace corvane::components
