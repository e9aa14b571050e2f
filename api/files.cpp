#include "zelmusic/files.h"

#include "io/atomic_file.h"

namespace zelmusic {

void remove_temporary_files() noexcept { zel::remove_in_flight_temporaries(); }

}  // namespace zelmusic
