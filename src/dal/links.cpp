// Link functions: each makes one DriverLink record with its driver's slots
// filled, and its unlink partner frees it. The default link (index 2) is
// filled by the installed filler: the Salesforce driver's, unless a test
// build installed its own. Called by DALConnect and the layer's teardown.
#include "dal/dal_internal.h"
#include "support/memory.h"

namespace {

DriverLinkFiller default_filler = fill_salesforce_link;

DriverLink *make_link(DriverLinkFiller fill) {
    auto *link = static_cast<DriverLink *>(qv_mem_block_calloc(1, sizeof(DriverLink)));
    if (link != nullptr) fill(link);
    return link;
}

} // namespace

void dal_set_default_driver(DriverLinkFiller filler) {
    default_filler = filler != nullptr ? filler : fill_salesforce_link;
}

DriverLink *link_views() { return make_link(fill_views_link); }
DriverLink *link_info_schema() { return make_link(fill_info_schema_link); }
DriverLink *link_driver() { return make_link(default_filler); }

void unlink_views(DriverLink *link) { qv_mem_block_free(link); }
void unlink_info_schema(DriverLink *link) { qv_mem_block_free(link); }
void unlink_driver(DriverLink *link) { qv_mem_block_free(link); }
