// The window program the driver uses: started as a person's double click
// would (CreateProcessW, in a working folder the driver chooses), ended when
// the driver is done with it, and memory of its own that the driver may fill
// and read (the list view's messages carry pointers into the program).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace vyr::window_driver {

class ProgramUnderTest {
public:
    ProgramUnderTest() = default;
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;
    ~ProgramUnderTest();

    // Starts `program` (a full path) in `folder`; false with `error` said.
    bool start(const std::wstring& program, const std::wstring& folder, std::string& error);
    bool running() const;
    // Asks the program to close its windows, then ends it if it is still there
    // after `grace`.
    void stop(DWORD graceMs = 2000);
    // Lets the program run on after this object goes.
    void leaveRunning();

    DWORD id() const { return info_.dwProcessId; }
    HANDLE handle() const { return info_.hProcess; }

private:
    PROCESS_INFORMATION info_{};
};

// A block of the program's memory, released with this object.
class RemoteBuffer {
public:
    RemoteBuffer(HANDLE process, std::size_t size);
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    ~RemoteBuffer();

    bool valid() const { return address_ != nullptr; }
    // The block's address in the program, and an address `offset` bytes in.
    void* address(std::size_t offset = 0) const { return static_cast<char*>(address_) + offset; }
    bool write(const void* bytes, std::size_t size, std::size_t offset = 0);
    bool read(void* bytes, std::size_t size, std::size_t offset = 0) const;

private:
    HANDLE process_;
    void* address_ = nullptr;
    std::size_t size_;
};

} // namespace vyr::window_driver
