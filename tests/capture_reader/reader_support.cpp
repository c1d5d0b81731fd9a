/*
 * Supplies a sample capture text and the lookups with which tests check what the reader made of
 * it. A test passes every_section, whole, edited or sorted, to read_capture and then asks for
 * single values by section, snapshot and column. The value lookup goes through the section lookup,
 * and both record a failure without stopping the test, falling back to an empty section or to
 * -12345. Tests edit the sample by searching for exact strings, so a change to its text can break
 * them.
 */
#include "capture_reader/reader_support.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.h"

namespace pelk::test {

// A raw string, so quotes and commas stand as they are, and comments cannot be put inside. The two
// snapshots lie 30 seconds apart across a year's end, 23:59:31 and 00:00:01, in step with the
// interval line. sdc sits in the second disk block, such as DISKBUSY1, and the command "worker,a"
// gives its TOP lines one comma more than the header has. Some headers, HUGEPAGES among them, come
// only after the first time line.
const char *const every_section = R"(AAA,progname,pelk
AAA,command,pelk -f -t -N -g groups -l 2 
AAA,version,12a
AAA,disks_per_line,2
AAA,disks,3,
AAA,host,box
AAA,OS,Linux,6.1.0-9-amd64,#1 SMP,x86_64
AAA,runname,nightly
AAA,time,23:59.30
AAA,date,31-DEC-2024
AAA,interval,30
AAA,snapshots,2
AAA,cpus,2,2
CPU01,CPU 1 nightly,User%,Sys%,Wait%,Idle%
CPU02,CPU 2 nightly,User%,Sys%,Wait%,Idle%
CPU_ALL,CPU Total nightly,User%,Sys%,Wait%,Idle%,Busy,CPUs
MEM,Memory MB nightly,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,swapfree,memshared,cached,active,bigfree,buffers,swapcached,inactive
PROC,Processes nightly,Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg
NET,Network I/O nightly,lo-read-KB/s,eth0-read-KB/s,lo-write-KB/s,eth0-write-KB/s,
NETPACKET,Network Packets nightly,lo-read/s,eth0-read/s,lo-write/s,eth0-write/s,
DISKBUSY,Disk %Busy nightly,sda,sdb
DISKBUSY1,Disk %Busy nightly,sdc
DISKREAD,Disk Read KB/s nightly,sda,sdb
DISKREAD1,Disk Read KB/s nightly,sdc
DISKWRITE,Disk Write KB/s nightly,sda,sdb
DISKWRITE1,Disk Write KB/s nightly,sdc
DISKXFER,Disk transfers per second nightly,sda,sdb
DISKXFER1,Disk transfers per second nightly,sdc
DISKBSIZE,Disk Block Size nightly,sda,sdb
DISKBSIZE1,Disk Block Size nightly,sdc
JFSFILE,JFS Filespace %Used box,/,/home
TOP,%CPU Utilisation
TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,MajorFault,MinorFault,Command
BBBG,000,User Defined Disk Groups Name,Disks
BBBG,001,data,sda,sdb
BBBG,002,logs,sdc
DGBUSY,Disk Group Busy box,data,logs
DGREAD,Disk Group Read KB/s box,data,logs
DGWRITE,Disk Group Write KB/s box,data,logs
DGSIZE,Disk Group Block Size KB box,data,logs
DGXFER,Disk Group Transfers/s box,data,logs
BBBP,000,/proc/version
BBBP,001,/proc/version,"Linux version 6.1, "quoted", x"
BBBP,002,ifconfig
ZZZZ,T0001,23:59:31,31-DEC-2024
CPU01,T0001,10.0,5.0,1.0,84.0
CPU02,T0001,20.0,5.0,0.0,75.0
CPU_ALL,T0001,15.0,5.0,0.5,79.5,,2
CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal
CPUTICKS_ALL,T0001,100,20,3,900,0,1,2,0
MEM,T0001,7954.1,-0.0,-0.0,0.0,1404.0,-0.0,-0.0,0.0,-0.0,2755.5,3947.6,-1.0,254.1,0.0,1730.9
HUGEPAGES,Huge Page Use nightly,HugeTotal,HugeFree,HugeSizeMB
HUGEPAGES,T0001,100,30,2.0
VM,Paging and Virtual Memory,nr_dirty,pgpgin
VM,T0001,110,2685938
PROC,T0001,2.0,-1.0,1500.5,-1.0,-1.0,-1.0,3.5,-1.0,-1.0,-1.0
NFSCLIV3,NFS Client v3,null,getattr
NFSCLIV3,T0001,0,0
NET,T0001,1.5,200.0,1.5,20.0,
NETPACKET,T0001,3.0,150.0,3.0,40.0,
JFSFILE,T0001,50.0,12.5
DISKBUSY,T0001,10.0,101.00
DISKBUSY1,T0001,30.0
DISKREAD,T0001,100.0,0.0
DISKREAD1,T0001,300.0
DISKWRITE,T0001,1.0,2.0
DISKWRITE1,T0001,3.0
DISKXFER,T0001,5.0,6.0
DISKXFER1,T0001,7.0
DISKBSIZE,T0001,4.0,4.0
DISKBSIZE1,T0001,8.0
DGBUSY,T0001,12.5,3.0
DGREAD,T0001,100.0,300.0
DGWRITE,T0001,3.0,3.0
DGSIZE,T0001,4.0,8.0
DGXFER,T0001,11.0,7.0
TOP,0001234,T0001,95.5,90.0,5.5,1000,800,10,700,20,0,12,worker,a
UARG,+Time,PID,ProgName,FullCommand
UARG,T0001,0001234,worker,a,/usr/bin/worker --opt=a,b --flag
sleep got interrupted
ret was 12
errno was 4
ZZZZ,T0002,00:00:01,01-JAN-2025
ERROR,T0002, Starting snap command "snap" failed as previous child still running - killing it now
CPU01,T0002,11.0,5.0,1.0,83.0
CPU02,T0002,21.0,5.0,0.0,74.0
CPU_ALL,T0002,16.0,5.0,0.5,78.5,,2
CPUTICKS_ALL,T0002,110,20,3,900,0,1,2,0
MEM,T0002,7954.1,-0.0,-0.0,0.0,1400.0,-0.0,-0.0,0.0,-0.0,2755.5,3947.6,-1.0,254.1,0.0,1730.9
HUGEPAGES,T0002,100,20,2.0
VM,T0002,111,5
PROC,T0002,3.0,-1.0,1600.5,-1.0,-1.0,-1.0,4.5,-1.0,-1.0,-1.0
NFSCLIV3,T0002,7,9
NET,T0002,1.0,210.0,1.0,21.0,
NETPACKET,T0002,2.0,160.0,2.0,41.0,
JFSFILE,T0002,50.1,12.5
DISKBUSY,T0002,11.0,20.0
DISKBUSY1,T0002,31.0
DISKREAD,T0002,110.0,0.0
DISKREAD1,T0002,310.0
DISKWRITE,T0002,1.0,2.0
DISKWRITE1,T0002,3.0
DISKXFER,T0002,5.0,6.0
DISKXFER1,T0002,7.0
DISKBSIZE,T0002,4.0,4.0
DISKBSIZE1,T0002,8.0
DGBUSY,T0002,15.5,31.0
DGREAD,T0002,110.0,310.0
DGWRITE,T0002,3.0,3.0
DGSIZE,T0002,4.0,8.0
DGXFER,T0002,11.0,7.0
TOP,0001234,T0002,80.0,70.0,10.0,1000,800,10,700,20,1,2,worker,a
TOP,0000042,T0002,5.0,4.0,1.0,100,80,1,70,2,0,0,sshd
)";

std::string sorted_text(const std::string &text)
{
    std::vector<std::string> lines = split_lines(text);
    // Plain byte order: "CPU01,CPU 1" lands before "CPU01,T0001", so that header still precedes
    // its data, but the ZZZZ time lines move behind the data lines they introduced.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto &l : lines)
        out += l + "\n";
    return out;
}

const capture_section &section(const capture_data &d, const char *name)
{
    const capture_section *s = find_section(d, name);
    EXPECT_NE(s, nullptr) << name;
    // Static, because the reference returned must outlive the call; EXPECT_NE lets the test go on
    // after a missing section.
    static capture_section none;
    return s ? *s : none;
}

double at(const capture_data &d, const char *name, size_t snap, const char *column)
{
    const capture_section &s = section(d, name);
    int c = column_index(s, column);
    EXPECT_GE(c, 0) << name << " " << column;
    // The tests short-circuit in this order, so a row is looked at only once snap is known to be
    // in range. The result is not NaN, since NaN marks a missing value and would let a caller's
    // isnan check pass for a row that does not exist.
    if (c < 0 || snap >= s.rows.size() || s.rows[snap].empty())
        return -12345;
    // The index is not checked against the row, so a row that is not empty must be as wide as the
    // section's columns.
    return s.rows[snap][size_t(c)];
}

} // namespace pelk::test
