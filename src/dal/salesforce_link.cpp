// The slot table of the Salesforce link (index 2) in the shipped library:
// the Salesforce driver's own entry points. Slots the driver does not fill
// (the optional user and constraint slots) stay empty, and the layer
// answers those calls as unsupported. Called by link_driver through the
// default filler.
#include "dal/dal_internal.h"
#include "zrv/zrv.h"

void fill_salesforce_link(DriverLink *link) {
    link->Open = ZRVOpen;
    link->Close = ZRVClose;
    link->Connect = ZRVConnect;
    link->Disconnect = ZRVDisconnect;
    link->GetInfo = ZRVGetInfo;
    link->SetInfo = ZRVSetInfo;
    link->GetTableInfo = ZRVGetTableInfo;
    link->GetColumnInfo = ZRVGetColumnInfo;
    link->TablePKInfo = ZRVTablePKInfo;
    link->OpenIterator = ZRVOpenIterator;
    link->CloseIterator = ZRVCloseIterator;
    link->ResetIterator = ZRVResetIterator;
    link->Fetch = ZRVFetch;
    link->Tables = ZRVTables;
    link->Columns = ZRVColumns;
    link->ColumnPrivileges = ZRVColumnPrivileges;
    link->PrimaryKeys = ZRVPrimaryKeys;
    link->SpecialColumns = ZRVSpecialColumns;
    link->Statistics = ZRVStatistics;
    link->ForeignKeys = ZRVForeignKeys;
    link->TablePrivileges = ZRVTablePrivileges;
    link->GetData = ZRVGetData;
    link->StartQuery = ZRVStartQuery;
    link->FetchRow = ZRVFetchRow;
    link->Insert = ZRVInsert;
    link->UpdateRow = ZRVUpdateRow;
    link->DeleteRow = ZRVDeleteRow;
    link->ChangeRows = ZRVChangeRows;
    link->GetTypeInfo = ZRVGetTypeInfo;
    link->SetTimeout = ZRVSetTimeout;
    link->CreateTable = ZRVCreateTable;
    link->DropTable = ZRVDropTable;
    link->CreateIndex = ZRVCreateIndex;
    link->DropIndex = ZRVDropIndex;
    link->DropColumn = ZRVDropColumn;
    link->AddColumn = ZRVAddColumn;
    link->StartTransaction = ZRVStartTransaction;
    link->EndTransaction = ZRVEndTransaction;
}
