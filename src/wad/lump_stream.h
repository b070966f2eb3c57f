// Lumps made one at a time: each texture's record read ahead into a ring, made into its lump by
// the run's threads (or here, when that takes no work), and written in order, in WAD3 with its
// palette after it. Only the WAD writer uses it.
#pragma once

#include "ground/ring.h"
#include "ground/workers.h"
#include "wad/staged_stream.h"

#include <cstdint>
#include <memory>

// One texture in flight: its staged record, read by the writer, and its lump, made from it by
// a worker; both in the record ring, up to `end`.
struct TextureSlot {
    int32_t index;
    uint8_t* record;
    uint8_t* lump;
    std::size_t end;
    bool read;  // the job read the record whole: else nothing was made from it
};

// The textures in flight and the room the workers make their lumps in.
struct LumpMaking {
    WadOutput* output;
    WorkerPool* pool;
    TextureSlot slots[MaxSlots];
    ByteRing ring;
    std::unique_ptr<uint8_t[]> records;        // the ring's bytes
    std::unique_ptr<DitherScratch[]> scratch;  // when dithering: one per worker
    bool last_file;                            // the file being written is the run's last
};

// Makes the room and starts the threads of `pool` for the files of `output`.
void start_lump_making(WadOutput& output, LumpMaking& making, WorkerPool& pool);

// The file's textures in order. One that takes no work of its own is streamed when its turn
// comes; the others are read ahead, as many as there are slots and room, each made into its lump
// on a worker (or here, when that takes no work) while the writer goes on, and written in turn,
// in WAD3 with its palette after it.
void write_textures_one_at_a_time(LumpMaking& making, const WadFilePlan& plan, WadStream& out);
