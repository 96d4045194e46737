#pragma once

#include "platform/store/ModelContainer.h"

namespace corvane {

// The application's schema, version "1.0.0": the eighteen record types in their fixed order,
// then the checklist items that issues hold.
const store::Schema &modelSchema();

// The store's configuration: "Corvane" in the application-support folder.
store::StoreConfiguration modelStoreConfiguration();

// Opens the application's store; a corrupt store is moved aside and a new one made. Throws
// store::StoreError otherwise (locked, newer, unreadable), leaving the files in place.
store::ModelContainer::OpenResult openModelContainer(const store::ContainerOptions &options = {});

} // namespace corvane
