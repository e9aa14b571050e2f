// The library's diagnostics as the public ones and back, and a sink that keeps them.
#pragma once

#include <vector>

#include "format/diagnostic.h"
#include "zelmusic/bundle.h"
#include "zelmusic/diagnostic.h"

namespace zel::api {

// False for the kinds that only the extractor's own run reports (few_entries), which the
// public functions never meet.
bool to_public(const Diagnostic& diagnostic, zelmusic::Diagnostic& out);

// `name` views out.name.
Diagnostic to_internal(const zelmusic::Diagnostic& diagnostic);

// An entry's status as the public one (`written` is ok).
zelmusic::EntryStatus public_entry_status(EntryStatus status);

// A sink that appends to `diagnostics`, which must outlive it.
DiagnosticSink keep_in(std::vector<zelmusic::Diagnostic>& diagnostics);

}  // namespace zel::api
