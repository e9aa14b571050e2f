#include "zelmusic/files.h"

#include "io/atomic_file.h"

namespace zelmusic {

void remove_temporary_files() noexcept { zel::remove_in_flight_temporaries(); }

bool written_in_place(const std::string& path) { return zel::written_in_place(path); }

}  // namespace zelmusic
