// The names of output files in the making, shared by the POSIX and the Windows atomic files:
// "." + the name + "." + host + "." + process + "." + a count + ".tmp".
#pragma once

#include <cstdint>
#include <string>

namespace zel {

// A machine's name as temporary names carry it: letters, digits and '-' kept, anything else '_'
// (so that it never holds the '.' that separates the parts), at most 64 bytes, "host" when empty.
std::string temporary_host_part(const std::string& host_name);

// The temporary name of `name`: the name cut where the whole would pass the 255 bytes that a
// file name may have, so that the host and process never make a name too long to be made.
std::string temporary_name(const std::string& name, const std::string& host_part,
                           std::int64_t process, unsigned count);

// The process of a temporary name made on the host of `host_part`, or 0 when `name` is not one.
std::int64_t process_of_temporary(const std::string& name, const std::string& host_part);

}  // namespace zel
