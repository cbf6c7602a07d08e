// The one translation unit that compiles Boost.JSON's out-of-line parts (error categories).
#include <boost/json/src.hpp>
