// Streaming a long column from a driver into a LongBuffer's working file:
// restart_long_buffer reads the column of the iterator's current row piece
// by piece through DALGetData, so a value of any length needs one chunk of
// memory. Called by deferred reads, the executor and the rowsets.
#include "dal/dal_internal.h"
#include "support/long_buffer.h"

bool restart_long_buffer(LongBuffer *buffer, DalIterator *iterator) {
    buffer->complete = 0;
    buffer->read_offset = 0;
    buffer->is_null = 0;
    buffer->iterator = iterator;
    file_start(&buffer->file);
    buffer->total_length = 0;

    bool text = buffer->sql_type == SQL_LONGVARCHAR;
    // A full character piece ends in its terminator, so it carries one byte less.
    int32_t full_piece = text ? LONG_BUFFER_CHUNK - 1 : LONG_BUFFER_CHUNK;
    DalCode rc;
    do {
        int64_t length = 0;
        rc = DALGetData(iterator, buffer->column + 1, text ? SQL_C_CHAR : SQL_C_BINARY, buffer->chunk,
                        LONG_BUFFER_CHUNK, &length);
        if (rc == DAL_ERROR) return false; // the driver has posted; what was written stays
        int32_t bytes;
        if (rc == DAL_SUCCESS) {
            buffer->complete = 1;
            if (length < 0) {
                // -1 is NULL; -4 (total unknown) cannot size a last piece, so
                // it too holds nothing rather than an invented length.
                buffer->is_null = length == -1;
                bytes = 0;
            } else {
                bytes = length < full_piece ? static_cast<int32_t>(length) : full_piece;
            }
        } else if (rc == DAL_SUCCESS_WITH_INFO) {
            bytes = full_piece;
        } else {
            buffer->complete = 1; // no data: nothing more to hold
            bytes = 0;
        }
        if (bytes > 0) {
            if (file_write(&buffer->file, buffer->chunk, static_cast<size_t>(bytes)) != 0) return false;
            buffer->total_length += bytes;
        }
    } while (rc == DAL_SUCCESS_WITH_INFO);

    file_seek(&buffer->file, 0);
    buffer->read_offset = 0;
    return true;
}
