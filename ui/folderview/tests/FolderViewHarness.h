// A folder comparison document with the registry of local file systems, shown in its view in a frame.
#pragma once

#include "ui/folderview/FolderComparisonView.h"
#include "ui/framework/tests/support/ViewHarness.h"
#include "vfs/VirtualFileSystemRegistry.h"

namespace ondrix::konfa::testing {

class FolderDocument : public CFolderComparisonDoc {
public:
    explicit FolderDocument(const DocumentServices& services)
        : CFolderComparisonDoc(services, Registry(), FolderScanSettings()) {}
    static VirtualFileSystemRegistry& Registry() {
        static VirtualFileSystemRegistryWin32 registry;
        return registry;
    }
};

using FolderViewHarness = ViewHarness<FolderDocument, CFolderComparisonView>;

} // namespace ondrix::konfa::testing
