#include "app/context.hpp"

#include "core/time.hpp"

namespace kestrel::app {

Environment Environment::of_this_user() { return Environment{DataFolder::of_this_user(), unix_now}; }

}  // namespace kestrel::app
