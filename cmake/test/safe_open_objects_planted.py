#!/usr/bin/env python3
"""Test of the object check (safe_open_objects.py): it must flag every
spelling of a file opened, created, removed or changed by name, and every
use beyond the number reviewed.

Each object under cmake/test/data/object_check/ is compiled by the build
from a source with one planted spelling (the control source with none), as
a 64-bit object and, where 32-bit programs can be built, a 32-bit one
(--objects32).

Without --case (CTest SafeOpen.ObjectCheckFindsPlantedSpellings), the check
runs over them with an empty reviewed list; each source must be flagged with
the entry point of the table below and nothing else, in each of its objects,
the control must not be flagged, and the check's own run must fail naming
each planted source.  With every finding reviewed (with its number of uses)
the run passes; a reviewed entry that matches nothing, or a listed object
that was not built, fails it.

The check's runs use the real list of library imports, without the
functions that IMPORT_CASES plants as not reviewed.

With --case NAME (CTest SafeOpen.ObjectCheckFails.NAME), one case of the
tables below: the check must fail on it, naming what changed, and pass once
it is reviewed.  The cases that add a use to a reviewed product source run
the check over the product objects (--product-objects) and the reviewed list
(--reviewed) with the object of a copy of that source with one more use
(--added-objects, built from cmake/test/data/object_added/) in place of the
source's own.

Usage: safe_open_objects_planted.py --objects LIST [--objects32 LIST] --source-dir DIR --build-dir DIR
           [--case NAME --product-objects LIST --added-objects LIST... --reviewed FILE]
       safe_open_objects_planted.py --list-cases ...
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decoder_objects  # noqa: E402
import safe_open_objects  # noqa: E402

FOLDER = "cmake/test/data/object_check/"

# (planted source, entries the check must name for it: a pattern each)
PLANTED = [
    ("fs_copy_file.cpp", [r"std::filesystem::copy_file"]),
    ("fs_remove.cpp", [r"std::filesystem::remove"]),
    ("fs_rename.cpp", [r"std::filesystem::rename"]),
    ("open_void_cast.cpp", [r"open"]),
    ("open_int_cast.cpp", [r"open"]),
    ("open_in_sum.cpp", [r"open"]),
    ("open_in_macro.cpp", [r"open"]),
    ("fopen_later_literal.cpp", [r"fopen(64)?"]),
    ("filebuf_open.cpp", [r"std::basic_filebuf<char>::open"]),
    # The stream's constructor may be inlined into the buffer's open.
    ("basic_ofstream.cpp", [r"std::basic_(ofstream|filebuf)<char>::(basic_ofstream|open)"]),
    ("wofstream.cpp", [r"std::basic_(ofstream|filebuf)<wchar_t>::(basic_ofstream|open)"]),
    ("ifstream.cpp", [r"std::basic_(ifstream|filebuf)<char>::(basic_ifstream|open)"]),
    ("mkfifo.cpp", [r"mkfifo"]),
    ("mkdir.cpp", [r"mkdir"]),
    ("truncate.cpp", [r"truncate(64)?"]),
    ("chmod.cpp", [r"chmod"]),
    ("symlink.cpp", [r"symlink"]),
    ("link.cpp", [r"link"]),
    ("unlink.cpp", [r"unlink"]),
    ("std_rename.cpp", [r"rename"]),
    ("sqlite3_open_v2.cpp", [r"sqlite3_open_v2"]),
    ("two_sqlite3_open_v2.cpp", [r"sqlite3_open_v2"]),
    ("syscall_open.cpp", [r"syscall"]),
    ("dlopen.cpp", [r"dlopen"]),
    ("opendir.cpp", [r"opendir"]),
    ("execv.cpp", [r"execv"]),
    ("execve.cpp", [r"execve"]),
    ("popen.cpp", [r"popen"]),
    ("posix_spawn.cpp", [r"posix_spawn"]),
    ("shm_open.cpp", [r"shm_open"]),
    ("sem_open.cpp", [r"sem_open"]),
    ("bind_unix.cpp", [r"bind"]),
    ("fexecve.cpp", [r"fexecve"]),
    ("connect_unix.cpp", [r"connect"]),
    ("sendto_unix.cpp", [r"sendto"]),
    ("sendmsg_unix.cpp", [r"sendmsg"]),
    ("sendmmsg_unix.cpp", [r"sendmmsg"]),
    ("fchdir.cpp", [r"fchdir"]),
    ("quotactl.cpp", [r"quotactl"]),
    ("oss_file_rename.cpp", [r"ossFileRename"]),
    ("oss_file_delete.cpp", [r"ossFileDelete"]),
    ("oss_file_set_permissions.cpp", [r"ossFileSetPermissions"]),
    ("oss_file_set_ownership.cpp", [r"ossFileSetOwnership"]),
    ("osshfile_open.cpp", [r"OSSHFile::open"]),
    ("mkstemp.cpp", [r"mkstemp(64)?"]),
    ("mkostemp.cpp", [r"mkostemp(64)?"]),
    ("mkstemps.cpp", [r"mkstemps(64)?"]),
    ("mkdtemp.cpp", [r"mkdtemp"]),
    ("tmpfile.cpp", [r"tmpfile(64)?"]),
    ("libc_open.cpp", [r"__open"]),
    ("libc_open64.cpp", [r"__open64"]),
    ("open_2.cpp", [r"__open_2"]),
    ("io_fopen.cpp", [r"_IO_fopen"]),
    ("versioned_open.cpp", [r"open"]),
    ("catopen.cpp", [r"catopen"]),
    ("setxattr.cpp", [r"setxattr"]),
    ("lsetxattr.cpp", [r"lsetxattr"]),
    ("removexattr.cpp", [r"removexattr"]),
    ("futimesat.cpp", [r"futimesat"]),
    ("execveat.cpp", [r"execveat"]),
    ("dlsym.cpp", [r"dlsym"]),
    # The iterators' constructors and steps, which the header may inline.
    ("fs_directory_iterator.cpp", [r"std::filesystem::directory_iterator::(directory_iterator|operator\+\+|increment)"]),
    ("fs_recursive_directory_iterator.cpp",
     [r"std::filesystem::recursive_directory_iterator::(recursive_directory_iterator|operator\+\+|increment|pop)"]),
    ("fs_copy.cpp", [r"std::filesystem::copy"]),
    ("fs_remove_all.cpp", [r"std::filesystem::remove_all"]),
    ("fs_create_directory.cpp", [r"std::filesystem::create_directory"]),
    ("fs_create_directories.cpp", [r"std::filesystem::create_directories"]),
    ("fs_permissions.cpp", [r"std::filesystem::permissions"]),
    ("fs_resize_file.cpp", [r"std::filesystem::resize_file"]),
    ("fs_last_write_time_set.cpp", [r"std::filesystem::last_write_time"]),
    ("oss_directory_delete.cpp", [r"oss_directory_delete"]),
    ("oss_directory_copy.cpp", [r"ossDirectoryCopy"]),
    ("oss_file_copy.cpp", [r"ossFileCopy"]),
    ("osshlibrary_load.cpp", [r"OSSHLibrary::load"]),
    ("oss_directory_delete_tree.cpp", [r"ossDirectoryDelete"]),
    ("oss_directory_create.cpp", [r"ossDirectoryCreate"]),
    ("osshprocess_create.cpp", [r"OSSHProcess::create"]),
    ("oss_directory_listing_begin.cpp", [r"OSSDirectoryListing::begin"]),
    ("oss_shared_object_bitness.cpp", [r"ossQueryUnixSharedObjectBitNess"]),
    ("osstmpnam.cpp", [r"osstmpnam"]),
    ("osshlibrary_getfuncaddress.cpp", [r"OSSHLibrary::getFuncAddress"]),
    ("osshlibrary_getfunctionaddresses.cpp", [r"OSSHLibrary::getFunctionAddresses"]),
    ("oss_copy.cpp", [r"oss_copy"]),
    ("oss_directory_set_current.cpp", [r"ossDirectorySetCurrent"]),
    ("oss_get_proc_line_value.cpp", [r"ossGetProcLineValue"]),
    ("oss_get_disk_info.cpp", [r"ossGetDiskInfo"]),
    ("oss_log_fac_open.cpp", [r"ossLogFacOpen"]),
    # The safe opens by name that vet no folder.
    ("oss_safe_open.cpp", [r"ossSafeOpen"]),
    ("oss_safe_fopen.cpp", [r"ossSafeFopen"]),
    ("oss_safe_open_read.cpp", [r"ossSafeOpenRead"]),
    ("oss_safe_fopen_read.cpp", [r"ossSafeFopenRead"]),
    ("oss_safe_remove.cpp", [r"ossSafeRemove"]),
    # The vetted opens that write by a name their caller gives.
    ("oss_safe_open_vetted.cpp", [r"ossSafeOpenVetted"]),
    ("oss_safe_fopen_vetted.cpp", [r"ossSafeFopenVetted"]),
    # The vetted reads and removal, the folder opens by name, and the opens
    # and removal inside a folder descriptor.
    ("oss_safe_open_read_vetted.cpp", [r"ossSafeOpenReadVetted"]),
    ("oss_safe_fopen_read_vetted.cpp", [r"ossSafeFopenReadVetted"]),
    ("oss_safe_remove_vetted.cpp", [r"ossSafeRemoveVetted"]),
    ("oss_safe_folder_open.cpp", [r"ossSafeFolderOpen"]),
    ("oss_safe_file_folder_open.cpp", [r"ossSafeFileFolderOpen"]),
    ("oss_safe_open_at.cpp", [r"ossSafeOpenAt"]),
    ("oss_safe_open_read_at.cpp", [r"ossSafeOpenReadAt"]),
    ("oss_safe_remove_at.cpp", [r"ossSafeRemoveAt"]),
    ("spawn_addopen.cpp", [r"posix_spawn_file_actions_addopen"]),
    ("spawn_addchdir.cpp", [r"posix_spawn_file_actions_addchdir_np"]),
    ("io_popen.cpp", [r"_IO_popen"]),
    ("io_proc_open.cpp", [r"_IO_proc_open"]),
    ("io_file_fopen.cpp", [r"_IO_file_fopen"]),
    ("io_file_open.cpp", [r"_IO_file_open"]),
    ("updwtmp.cpp", [r"updwtmp"]),
    ("utmpname.cpp", [r"utmpname"]),
    ("acct.cpp", [r"acct"]),
    ("mount.cpp", [r"mount"]),
    ("umount2.cpp", [r"umount2"]),
    ("swapon.cpp", [r"swapon"]),
    ("chroot.cpp", [r"chroot"]),
    ("lckpwdf.cpp", [r"lckpwdf"]),
    ("svcunix_create.cpp", [r"svcunix_create"]),
    ("name_to_handle_at.cpp", [r"name_to_handle_at"]),
    ("time64_bits.cpp", [r"utimes"]),
    ("time64_names.cpp", [r"utimes", r"lutimes", r"utimensat", r"futimesat", r"utime", r"nftw64", r"glob64", r"fts64_open"]),
    ("same_line.cpp", [r"sqlite3_open_v2"]),
    ("header_inline.cpp", [r"fopen(64)?"]),
    ("header_outline.cpp", [r"fopen(64)?"]),
    ("static_helper.cpp", [r"fopen(64)?"]),
    ("fnptr_data.cpp", [r"rename"]),
    ("fnptr_code.cpp", [r"rename"]),
    ("asm_syscall.cpp", [r"insn:syscall"]),
    ("asm_int80.cpp", [r"insn:int0x80"]),
    ("asm_sysenter.cpp", [r"insn:sysenter"]),
    ("asm_gs_call.cpp", [r"insn:gs0x10"]),
    # The same pointer read by a mov and called through a register, and
    # called through %gs with its offset in a register.
    ("asm_gs_mov.cpp", [r"insn:gs0x10"]),
    ("asm_gs_register.cpp", [r"insn:gs0x10"]),
    # In 32-bit code: the call through %fs (the %gs selector copied into
    # it elsewhere); the entry read through %es; %ds loaded by a pop or lds.
    ("asm_fs_call.cpp", [r"insn:gs0x10"]),
    ("asm_es_operand.cpp", [r"insn:gs0x10"]),
    ("asm_segment_pop.cpp", [r"insn:gs0x10"]),
    ("asm_segment_load.cpp", [r"insn:gs0x10"]),
    # The instruction's bytes inside another instruction, where a jump lands.
    ("asm_hidden_syscall.cpp", [r"bytes:syscall"]),
    ("asm_hidden_int80.cpp", [r"bytes:int0x80"]),
    ("sqlite_vfs_find.cpp", [r"sqlite3_vfs_find"]),
    ("sqlite_vfs_register.cpp", [r"sqlite3_vfs_register"]),
    ("sqlite_load_extension.cpp", [r"sqlite3_load_extension"]),
    ("sqlite_enable_load_extension.cpp", [r"sqlite3_enable_load_extension"]),
    ("sqlite_db_config.cpp", [r"sqlite3_db_config"]),
    ("sqlite_file_control.cpp", [r"sqlite3_file_control"]),
    # The C library's private symbols, bound by version or by plain name.
    ("private_open_nocancel.cpp", [r"__open_nocancel@GLIBC_PRIVATE"]),
    ("private_nss_files_fopen.cpp", [r"__nss_files_fopen@GLIBC_PRIVATE"]),
    ("private_unversioned.cpp", [r"__open_nocancel@GLIBC_PRIVATE"]),
    # An entry point imported whose every reference is in a section that is
    # not loaded: no use counted, reported all the same.
    ("unloaded_reference.cpp", [r"fopen"]),
    # The working folder, the mount API, OpenSSL's, ICU's, gettext's and
    # SQLite's by-name functions and folders.
    ("chdir.cpp", [r"chdir"]),
    ("open_tree.cpp", [r"open_tree"]),
    ("fspick.cpp", [r"fspick"]),
    ("bio_new_file.cpp", [r"BIO_new_file"]),
    ("rand_write_file.cpp", [r"RAND_write_file"]),
    ("udata_open.cpp", [r"udata_open"]),
    ("u_set_data_directory.cpp", [r"u_setDataDirectory"]),
    ("ucnv_open_package.cpp", [r"ucnv_openPackage"]),
    ("bindtextdomain.cpp", [r"bindtextdomain"]),
    ("sqlite_temp_directory.cpp", [r"sqlite3_temp_directory"]),
    # std::filesystem's working-folder change, and OpenSSL's other ways to a
    # file or folder by name.
    ("fs_current_path_set.cpp", [r"std::filesystem::current_path"]),
    ("bio_s_file.cpp", [r"BIO_s_file"]),
    ("bio_write_filename.cpp", [r"BIO_ctrl"]),
    ("ossl_store_open.cpp", [r"OSSL_STORE_open"]),
    ("openssl_init_set_config_filename.cpp", [r"OPENSSL_INIT_set_config_filename"]),
    ("conf_modules_load_file.cpp", [r"CONF_modules_load_file"]),
    ("x509_store_load_file.cpp", [r"X509_STORE_load_file"]),
    ("x509_store_load_locations.cpp", [r"X509_STORE_load_locations"]),
    ("x509_store_load_path.cpp", [r"X509_STORE_load_path"]),
    ("x509_lookup_ctrl.cpp", [r"X509_LOOKUP_ctrl"]),
    ("ssl_ctx_use_certificate_file.cpp", [r"SSL_CTX_use_certificate_file"]),
    ("ssl_ctx_use_privatekey_file.cpp", [r"SSL_CTX_use_PrivateKey_file"]),
    ("ossl_provider_set_default_search_path.cpp", [r"OSSL_PROVIDER_set_default_search_path"]),
    ("ossl_lib_ctx_load_config.cpp", [r"OSSL_LIB_CTX_load_config"]),
    # Functions of the guarded libraries that the list of library imports
    # does not review: no entry point, refused all the same (IMPORT_CASES).
    ("unreviewed_openssl_import.cpp", []),
    ("unreviewed_sqlite_import.cpp", []),
    ("unreviewed_icu_import.cpp", []),
    ("unreviewed_libc_import.cpp", []),
    ("unreviewed_libstdcxx_import.cpp", []),
    # The C library's ways to a folder, a module, a catalogue, a locale or a
    # time zone file by a name, and the environment that names such files.
    ("scandirat64.cpp", [r"scandirat"]),
    ("scandirat_lfs.cpp", [r"scandirat"]),
    ("nss_configure_lookup.cpp", [r"__nss_configure_lookup"]),
    ("tzset.cpp", [r"tzset"]),
    ("setenv.cpp", [r"setenv"]),
    ("iconv_open.cpp", [r"iconv_open"]),
    ("dgettext.cpp", [r"dgettext"]),
    ("textdomain.cpp", [r"textdomain"]),
    ("setlocale.cpp", [r"setlocale"]),
    ("newlocale.cpp", [r"newlocale"]),
    ("localtime_r.cpp", [r"localtime_r"]),
    # OpenSSL's functions that start its default library context (the
    # configuration file OPENSSL_CONF names, the provider modules named
    # there), the resolver's alias file (HOSTALIASES), ICU's converter data
    # (ICU_DATA), a descriptor's control request, a child's working folder
    # moved to a descriptor, memory made executable, and the loaded
    # objects' symbol tables.
    ("rand_bytes.cpp", [r"RAND_bytes"]),
    ("pkcs5_pbkdf2_hmac.cpp", [r"PKCS5_PBKDF2_HMAC"]),
    ("evp_cipher_fetch.cpp", [r"EVP_CIPHER_fetch"]),
    ("evp_cipher_init_ex2.cpp", [r"EVP_CipherInit_ex2"]),
    ("getaddrinfo.cpp", [r"getaddrinfo"]),
    ("ucnv_open_ccsid.cpp", [r"ucnv_openCCSID"]),
    ("ioctl.cpp", [r"ioctl"]),
    ("spawn_addfchdir.cpp", [r"posix_spawn_file_actions_addfchdir_np"]),
    ("mmap_exec.cpp", [r"mmap(64)?"]),
    ("mprotect_exec.cpp", [r"mprotect"]),
    ("shmat_exec.cpp", [r"shmat"]),
    ("messages_facet.cpp", [r"_ZSt9use_facetINSt7__cxx118messagesIcEEERKT_RKSt6locale"]),
    ("dl_iterate_phdr.cpp", [r"dl_iterate_phdr"]),
    ("dladdr.cpp", [r"dladdr"]),
    ("wrapper_define.cpp", [r"unlink"]),
    ("wrapper_call.cpp", [r"plantedRemoveNamed"]),
    ("wrapper_own_caller.cpp", [r"rename", r"plantedRenameNamed"]),
    ("wrapper_hand_on.cpp", [r"plantedRemoveNamed"]),
    # Its caller is named only once the list says it hands a name on.
    ("wrapper_hand_on_call.cpp", []),
    # A service's entry point called and its address taken beside it, in its
    # own source, and the function that calls it called from elsewhere.
    ("service_own_define.cpp", [r"unlink", r"ossFileDelete"]),
    ("service_own_caller.cpp", [r"plantedDeleteDirect"]),
    # Functions whose parameters carry names (CLOSED_CASES).
    ("closed_argv.cpp", [r"unlink"]),
    ("closed_path.cpp", [r"unlink"]),
    # A function that nothing the check reads defines (UNDEFINED_CASES).
    ("undefined_import.cpp", []),
    ("control.cpp", []),
]

# Planted objects that each stand for one added entry point: the check over
# that object alone fails naming it, and passes with its one call reviewed.
ENTRY_CASES = {
    "Dlopen": ("dlopen.cpp", "dlopen"),
    "Opendir": ("opendir.cpp", "opendir"),
    "Execv": ("execv.cpp", "execv"),
    "Execve": ("execve.cpp", "execve"),
    "Popen": ("popen.cpp", "popen"),
    "PosixSpawn": ("posix_spawn.cpp", "posix_spawn"),
    "ShmOpen": ("shm_open.cpp", "shm_open"),
    "SemOpen": ("sem_open.cpp", "sem_open"),
    "UnixBind": ("bind_unix.cpp", "bind"),
    "Fexecve": ("fexecve.cpp", "fexecve"),
    "UnixConnect": ("connect_unix.cpp", "connect"),
    "UnixSendto": ("sendto_unix.cpp", "sendto"),
    "UnixSendmsg": ("sendmsg_unix.cpp", "sendmsg"),
    "UnixSendmmsg": ("sendmmsg_unix.cpp", "sendmmsg"),
    "Fchdir": ("fchdir.cpp", "fchdir"),
    "Quotactl": ("quotactl.cpp", "quotactl"),
    "OssFileRename": ("oss_file_rename.cpp", "ossFileRename"),
    "OssFileDelete": ("oss_file_delete.cpp", "ossFileDelete"),
    "OssFileSetPermissions": ("oss_file_set_permissions.cpp", "ossFileSetPermissions"),
    "OssFileSetOwnership": ("oss_file_set_ownership.cpp", "ossFileSetOwnership"),
    "OSSHFileOpen": ("osshfile_open.cpp", "OSSHFile::open"),
    "Mkstemp": ("mkstemp.cpp", "mkstemp"),
    "Mkostemp": ("mkostemp.cpp", "mkostemp"),
    "Mkstemps": ("mkstemps.cpp", "mkstemps"),
    "Mkdtemp": ("mkdtemp.cpp", "mkdtemp"),
    "Tmpfile": ("tmpfile.cpp", "tmpfile"),
    "LibcOpen": ("libc_open.cpp", "__open"),
    "LibcOpen64": ("libc_open64.cpp", "__open64"),
    "FortifiedOpen": ("open_2.cpp", "__open_2"),
    "IOFopen": ("io_fopen.cpp", "_IO_fopen"),
    "VersionedOpen": ("versioned_open.cpp", "open"),
    "Catopen": ("catopen.cpp", "catopen"),
    "Setxattr": ("setxattr.cpp", "setxattr"),
    "Lsetxattr": ("lsetxattr.cpp", "lsetxattr"),
    "Removexattr": ("removexattr.cpp", "removexattr"),
    "Futimesat": ("futimesat.cpp", "futimesat"),
    "Execveat": ("execveat.cpp", "execveat"),
    "Dlsym": ("dlsym.cpp", "dlsym"),
    # The C library's other entry points by name, and their 64-bit time names.
    "SpawnFileActionsAddopen": ("spawn_addopen.cpp", "posix_spawn_file_actions_addopen"),
    "SpawnFileActionsAddchdir": ("spawn_addchdir.cpp", "posix_spawn_file_actions_addchdir_np"),
    "IOPopen": ("io_popen.cpp", "_IO_popen"),
    "IOProcOpen": ("io_proc_open.cpp", "_IO_proc_open"),
    "IOFileFopen": ("io_file_fopen.cpp", "_IO_file_fopen"),
    "IOFileOpen": ("io_file_open.cpp", "_IO_file_open"),
    "Updwtmp": ("updwtmp.cpp", "updwtmp"),
    "Utmpname": ("utmpname.cpp", "utmpname"),
    "Acct": ("acct.cpp", "acct"),
    "Mount": ("mount.cpp", "mount"),
    "Umount2": ("umount2.cpp", "umount2"),
    "Swapon": ("swapon.cpp", "swapon"),
    "Chroot": ("chroot.cpp", "chroot"),
    "Lckpwdf": ("lckpwdf.cpp", "lckpwdf"),
    "SvcunixCreate": ("svcunix_create.cpp", "svcunix_create"),
    "NameToHandleAt": ("name_to_handle_at.cpp", "name_to_handle_at"),
    "Time64Utimes": ("time64_bits.cpp", "utimes"),
    "Time64UtimesName": ("time64_names.cpp", "utimes"),
    "Time64Lutimes": ("time64_names.cpp", "lutimes"),
    "Time64Utimensat": ("time64_names.cpp", "utimensat"),
    "Time64Futimesat": ("time64_names.cpp", "futimesat"),
    "Time64Utime": ("time64_names.cpp", "utime"),
    "Time64Nftw": ("time64_names.cpp", "nftw64"),
    "Time64Glob": ("time64_names.cpp", "glob64"),
    "Time64FtsOpen": ("time64_names.cpp", "fts64_open"),
    "FsDirectoryIterator": ("fs_directory_iterator.cpp",
                            "std::filesystem::directory_iterator::directory_iterator"),
    "FsRecursiveDirectoryIterator": ("fs_recursive_directory_iterator.cpp",
                                     "std::filesystem::recursive_directory_iterator::recursive_directory_iterator"),
    "FsCopy": ("fs_copy.cpp", "std::filesystem::copy"),
    "FsCopyFile": ("fs_copy_file.cpp", "std::filesystem::copy_file"),
    "FsRemove": ("fs_remove.cpp", "std::filesystem::remove"),
    "FsRemoveAll": ("fs_remove_all.cpp", "std::filesystem::remove_all"),
    "FsRename": ("fs_rename.cpp", "std::filesystem::rename"),
    "FsCreateDirectory": ("fs_create_directory.cpp", "std::filesystem::create_directory"),
    "FsCreateDirectories": ("fs_create_directories.cpp", "std::filesystem::create_directories"),
    "FsPermissions": ("fs_permissions.cpp", "std::filesystem::permissions"),
    "FsResizeFile": ("fs_resize_file.cpp", "std::filesystem::resize_file"),
    "FsLastWriteTimeSet": ("fs_last_write_time_set.cpp", "std::filesystem::last_write_time"),
    "OssDirectoryDelete": ("oss_directory_delete.cpp", "oss_directory_delete"),
    "OssDirectoryCopy": ("oss_directory_copy.cpp", "ossDirectoryCopy"),
    "OssFileCopy": ("oss_file_copy.cpp", "ossFileCopy"),
    "OSSHLibraryLoad": ("osshlibrary_load.cpp", "OSSHLibrary::load"),
    # The services' other functions that act on a name their caller gives.
    "OssDirectoryDeleteTree": ("oss_directory_delete_tree.cpp", "ossDirectoryDelete"),
    "OssDirectoryCreate": ("oss_directory_create.cpp", "ossDirectoryCreate"),
    "OSSHProcessCreate": ("osshprocess_create.cpp", "OSSHProcess::create"),
    "OSSDirectoryListingBegin": ("oss_directory_listing_begin.cpp", "OSSDirectoryListing::begin"),
    "OssQuerySharedObjectBitNess": ("oss_shared_object_bitness.cpp", "ossQueryUnixSharedObjectBitNess"),
    "Osstmpnam": ("osstmpnam.cpp", "osstmpnam"),
    "OSSHLibraryGetFuncAddress": ("osshlibrary_getfuncaddress.cpp", "OSSHLibrary::getFuncAddress"),
    "OSSHLibraryGetFunctionAddresses": ("osshlibrary_getfunctionaddresses.cpp", "OSSHLibrary::getFunctionAddresses"),
    "OssCopy": ("oss_copy.cpp", "oss_copy"),
    "OssDirectorySetCurrent": ("oss_directory_set_current.cpp", "ossDirectorySetCurrent"),
    "OssGetProcLineValue": ("oss_get_proc_line_value.cpp", "ossGetProcLineValue"),
    "OssGetDiskInfo": ("oss_get_disk_info.cpp", "ossGetDiskInfo"),
    "OssLogFacOpen": ("oss_log_fac_open.cpp", "ossLogFacOpen"),
    # The safe opens by name that vet no folder.
    "OssSafeOpen": ("oss_safe_open.cpp", "ossSafeOpen"),
    "OssSafeFopen": ("oss_safe_fopen.cpp", "ossSafeFopen"),
    "OssSafeOpenRead": ("oss_safe_open_read.cpp", "ossSafeOpenRead"),
    "OssSafeFopenRead": ("oss_safe_fopen_read.cpp", "ossSafeFopenRead"),
    "OssSafeRemove": ("oss_safe_remove.cpp", "ossSafeRemove"),
    # The vetted opens that write by a name their caller gives.
    "OssSafeOpenVetted": ("oss_safe_open_vetted.cpp", "ossSafeOpenVetted"),
    "OssSafeFopenVetted": ("oss_safe_fopen_vetted.cpp", "ossSafeFopenVetted"),
    # The vetted reads and removal: they read or remove whatever file of
    # root's their name reaches; the folder opens by name, whose descriptor
    # reaches every file of the folder; and the opens and removal inside a
    # folder descriptor, whatever folder it holds.
    "OssSafeOpenReadVetted": ("oss_safe_open_read_vetted.cpp", "ossSafeOpenReadVetted"),
    "OssSafeFopenReadVetted": ("oss_safe_fopen_read_vetted.cpp", "ossSafeFopenReadVetted"),
    "OssSafeRemoveVetted": ("oss_safe_remove_vetted.cpp", "ossSafeRemoveVetted"),
    "OssSafeFolderOpen": ("oss_safe_folder_open.cpp", "ossSafeFolderOpen"),
    "OssSafeFileFolderOpen": ("oss_safe_file_folder_open.cpp", "ossSafeFileFolderOpen"),
    "OssSafeOpenAt": ("oss_safe_open_at.cpp", "ossSafeOpenAt"),
    "OssSafeOpenReadAt": ("oss_safe_open_read_at.cpp", "ossSafeOpenReadAt"),
    "OssSafeRemoveAt": ("oss_safe_remove_at.cpp", "ossSafeRemoveAt"),
    # The instructions that enter the kernel directly, in inline assembly.
    "AsmSyscall": ("asm_syscall.cpp", "insn:syscall"),
    "AsmInt80": ("asm_int80.cpp", "insn:int0x80"),
    "AsmSysenter": ("asm_sysenter.cpp", "insn:sysenter"),
    "AsmGsCall": ("asm_gs_call.cpp", "insn:gs0x10"),
    "AsmGsMov": ("asm_gs_mov.cpp", "insn:gs0x10"),
    "AsmGsRegister": ("asm_gs_register.cpp", "insn:gs0x10"),
    "AsmFsCall": ("asm_fs_call.cpp", "insn:gs0x10"),
    "AsmEsOperand": ("asm_es_operand.cpp", "insn:gs0x10"),
    "AsmSegmentPop": ("asm_segment_pop.cpp", "insn:gs0x10"),
    "AsmSegmentLoad": ("asm_segment_load.cpp", "insn:gs0x10"),
    # The same bytes inside another instruction, run by a jump into its
    # middle (a linear disassembly sees only that other instruction).
    "AsmHiddenSyscall": ("asm_hidden_syscall.cpp", "bytes:syscall"),
    "AsmHiddenInt80": ("asm_hidden_int80.cpp", "bytes:int0x80"),
    # The working folder, the mount API, OpenSSL's, ICU's, gettext's and
    # SQLite's by-name functions and folders.
    "Chdir": ("chdir.cpp", "chdir"),
    "OpenTree": ("open_tree.cpp", "open_tree"),
    "Fspick": ("fspick.cpp", "fspick"),
    "BioNewFile": ("bio_new_file.cpp", "BIO_new_file"),
    "RandWriteFile": ("rand_write_file.cpp", "RAND_write_file"),
    "UdataOpen": ("udata_open.cpp", "udata_open"),
    "USetDataDirectory": ("u_set_data_directory.cpp", "u_setDataDirectory"),
    "UcnvOpenPackage": ("ucnv_open_package.cpp", "ucnv_openPackage"),
    "Bindtextdomain": ("bindtextdomain.cpp", "bindtextdomain"),
    "SqliteTempDirectory": ("sqlite_temp_directory.cpp", "&sqlite3_temp_directory"),
    # SQLite's file layer and extension loader.
    "SqliteVfsFind": ("sqlite_vfs_find.cpp", "sqlite3_vfs_find"),
    "SqliteVfsRegister": ("sqlite_vfs_register.cpp", "sqlite3_vfs_register"),
    "SqliteLoadExtension": ("sqlite_load_extension.cpp", "sqlite3_load_extension"),
    "SqliteEnableLoadExtension": ("sqlite_enable_load_extension.cpp", "sqlite3_enable_load_extension"),
    "SqliteDbConfig": ("sqlite_db_config.cpp", "sqlite3_db_config"),
    "SqliteFileControl": ("sqlite_file_control.cpp", "sqlite3_file_control"),
    # std::filesystem's working-folder change, and OpenSSL's other ways to a
    # file or folder by name.
    "FsCurrentPathSet": ("fs_current_path_set.cpp", "std::filesystem::current_path"),
    "BioSFile": ("bio_s_file.cpp", "BIO_s_file"),
    "BioWriteFilename": ("bio_write_filename.cpp", "BIO_ctrl"),
    "OsslStoreOpen": ("ossl_store_open.cpp", "OSSL_STORE_open"),
    "OpensslInitSetConfigFilename": ("openssl_init_set_config_filename.cpp", "OPENSSL_INIT_set_config_filename"),
    "ConfModulesLoadFile": ("conf_modules_load_file.cpp", "CONF_modules_load_file"),
    "X509StoreLoadFile": ("x509_store_load_file.cpp", "X509_STORE_load_file"),
    "X509StoreLoadLocations": ("x509_store_load_locations.cpp", "X509_STORE_load_locations"),
    "X509StoreLoadPath": ("x509_store_load_path.cpp", "X509_STORE_load_path"),
    "X509LookupCtrl": ("x509_lookup_ctrl.cpp", "X509_LOOKUP_ctrl"),
    "SslCtxUseCertificateFile": ("ssl_ctx_use_certificate_file.cpp", "SSL_CTX_use_certificate_file"),
    "SslCtxUsePrivateKeyFile": ("ssl_ctx_use_privatekey_file.cpp", "SSL_CTX_use_PrivateKey_file"),
    "OsslProviderSetDefaultSearchPath": ("ossl_provider_set_default_search_path.cpp",
                                         "OSSL_PROVIDER_set_default_search_path"),
    "OsslLibCtxLoadConfig": ("ossl_lib_ctx_load_config.cpp", "OSSL_LIB_CTX_load_config"),
    # The C library's ways to a folder (the large-file name called, and the
    # one a 32-bit object built with a 64-bit off_t calls for scandirat), a
    # name service module, a converter module, a message catalogue, a locale
    # or a time zone file by a name, and the environment that names them.
    "Scandirat64": ("scandirat64.cpp", "scandirat"),
    "ScandiratLargeFile": ("scandirat_lfs.cpp", "scandirat"),
    "NssConfigureLookup": ("nss_configure_lookup.cpp", "__nss_configure_lookup"),
    "Tzset": ("tzset.cpp", "tzset"),
    "SetenvTZ": ("setenv.cpp", "setenv"),
    "IconvOpen": ("iconv_open.cpp", "iconv_open"),
    "Dgettext": ("dgettext.cpp", "dgettext"),
    "Textdomain": ("textdomain.cpp", "textdomain"),
    "Setlocale": ("setlocale.cpp", "setlocale"),
    "Newlocale": ("newlocale.cpp", "newlocale"),
    # A time conversion, which reads the file TZ names: an entry point by
    # the list of library imports.
    "LocaltimeR": ("localtime_r.cpp", "localtime_r"),
    # Functions that read a file the environment names, or load and run a
    # module it names: OpenSSL's default library context (OPENSSL_CONF),
    # the resolver's alias file (HOSTALIASES), ICU's converter data
    # (ICU_DATA); a descriptor's control request, which may create or
    # remove by a name in its folder; a child's working folder moved to a
    # descriptor (fchdir for the child); memory mapped or made executable;
    # and the loaded objects' symbol tables, dlsym by another road.
    "RandBytes": ("rand_bytes.cpp", "RAND_bytes"),
    "Pkcs5Pbkdf2Hmac": ("pkcs5_pbkdf2_hmac.cpp", "PKCS5_PBKDF2_HMAC"),
    "EvpCipherFetch": ("evp_cipher_fetch.cpp", "EVP_CIPHER_fetch"),
    "EvpCipherInitEx2": ("evp_cipher_init_ex2.cpp", "EVP_CipherInit_ex2"),
    "Getaddrinfo": ("getaddrinfo.cpp", "getaddrinfo"),
    "UcnvOpenCcsid": ("ucnv_open_ccsid.cpp", "ucnv_openCCSID"),
    "Ioctl": ("ioctl.cpp", "ioctl"),
    "SpawnFileActionsAddfchdir": ("spawn_addfchdir.cpp", "posix_spawn_file_actions_addfchdir_np"),
    "MmapExecutable": ("mmap_exec.cpp", "mmap"),
    "MprotectExecutable": ("mprotect_exec.cpp", "mprotect"),
    "ShmatExecutable": ("shmat_exec.cpp", "shmat"),
    "MessagesFacet": ("messages_facet.cpp", "_ZSt9use_facetINSt7__cxx118messagesIcEEERKT_RKSt6locale"),
    "DlIteratePhdr": ("dl_iterate_phdr.cpp", "dl_iterate_phdr"),
    "Dladdr": ("dladdr.cpp", "dladdr"),
}

# Planted imports of a function of a library whose by-name functions are
# entry points (SQLite, OpenSSL, ICU) that the list of library imports does
# not review: (planted source, library, function).  With the function taken
# off the list, the check fails naming it, whatever the reviewed list says;
# reviewed 'none' on the list it passes; reviewed 'entry' its use must be
# reviewed in the reviewed list like any entry point's.
IMPORT_CASES = {
    "UnreviewedOpensslImport": ("unreviewed_openssl_import.cpp", "OpenSSL", "SSL_CTX_new"),
    "UnreviewedSqliteImport": ("unreviewed_sqlite_import.cpp", "SQLite", "sqlite3_sourceid"),
    "UnreviewedIcuImport": ("unreviewed_icu_import.cpp", "ICU", "u_charName"),
    # The C and C++ runtimes are held to the list as those libraries are.
    "UnreviewedLibcImport": ("unreviewed_libc_import.cpp", "libc", "strverscmp"),
    "UnreviewedLibstdcxxImport": ("unreviewed_libstdcxx_import.cpp", "libstdc++",
                                  "_ZNKSt13random_device13_M_getentropyEv"),
}
IMPORTS = {planted.split(".")[0] for planted, _, _ in IMPORT_CASES.values()}

# Planted sources with more uses of one entry point than one: (planted
# source, entry point, uses).  A list that reviews one use fewer fails,
# naming each use; the right number passes.
COUNT_CASES = {
    "SecondCallInOneSource": ("two_sqlite3_open_v2.cpp", "sqlite3_open_v2", 2),
    "SecondCallOnOneLine": ("same_line.cpp", "sqlite3_open_v2", 2),
    "SecondUseOfInlineHeaderHelper": ("header_inline.cpp", "fopen", 2),
    "SecondCallOfOutOfLineHeaderHelper": ("header_outline.cpp", "fopen", 2),
    "SecondCallOfStaticHelper": ("static_helper.cpp", "fopen", 2),
}

# Planted sources that take the address of an entry point: (planted source,
# entry point, its calls).  A list that reviews the calls only fails, naming
# the address taken ('&' and the entry point); reviewed, it passes.
ADDRESS_CASES = {
    "AddressInData": ("fnptr_data.cpp", "rename", 0),
    "AddressInCode": ("fnptr_code.cpp", "rename", 0),
}

# A copy of a reviewed product source with one more use (data/object_added):
# (planted source, product source, entry point).  Its object stands in for
# the product source's own in the product objects, checked against the real
# reviewed list.
ADDED_CALL_CASES = {
    "SecondSqliteOpenInConnection": ("connection_second_open.cpp", "platform/libzur/src/Connection.cpp",
                                     "sqlite3_open_v2"),
    "SecondFopenInUserServices": ("user_services_second_fopen.cpp", "common/zide/Linux/src/ossUserLinux.cpp",
                                  "fopen"),
    # The safe open by name guards a name, not its folder: a second one in
    # a source whose one call is reviewed fails the check.
    "SecondSafeOpenInReadBack": ("readback_second_safe_open.cpp", "kiv/load/kivload_readback.cpp",
                                 "ossSafeOpen"),
    # A product function that carries a reviewed use on its caller's name is
    # an entry point: a new caller of it fails the check.
    "ReplaceInstanceFileFromConnection": ("connection_replace_instance_file.cpp",
                                          "platform/libzur/src/Connection.cpp", "zur::replaceInstanceFile"),
    # The utilities hand their caller's names on (a wrapper line each): a
    # new caller of one fails the check.
    "ExportMessageFileFromAdminTool": ("admin_tool_utility_message.cpp", "platform/libzur/tools/zuradm.cpp",
                                       "zurExport"),
    # The safe open's own source is reviewed call by call like any other: a
    # by-name wrapper added there fails the check.
    "RemoveByNameInSafeOpen": ("safe_open_by_name_wrapper.cpp", "common/zide/Linux/src/ossSafeOpenLinux.cpp",
                               "unlink"),
}

# A product function that carries a reviewed use on a name its caller gives
# (a wrapper): (source defining it, source calling it or None for its own,
# the wrapper, the entry point it carries, its uses there).  With the entry
# point reviewed and the calls not, the check fails naming each call of the
# wrapper; with them reviewed, or the wrapper marked closed, it passes; a
# closed line for a function that carries nothing fails.
WRAPPER_CASES = {
    "WrapperCalledFromAnotherSource": ("wrapper_define.cpp", "wrapper_call.cpp", "plantedRemoveNamed",
                                       "unlink", 1),
    "WrapperCalledInItsOwnSource": ("wrapper_own_caller.cpp", None, "plantedRenameNamed", "rename", 1),
}

# A service's entry point that its own source calls, and whose address it
# puts in a table, beside it (in a function that hands its caller's name
# on): (source defining them, source calling that function, the entry
# point, the function, what the entry point's body uses).  With its body's
# use reviewed, the check fails naming the call and the address taken in
# its own source; with those reviewed, naming the other source's call of
# the function that carries it; with that reviewed too, it passes.
SERVICE_OWN_CASES = {
    "ServiceEntryCalledInItsOwnSource": ("service_own_define.cpp", "service_own_caller.cpp", "ossFileDelete",
                                         "plantedDeleteDirect", "unlink"),
}


# A product function whose parameters carry names from its callers, marked
# 'closed' on the list: (planted source, function, its parameters as the
# check prints them).  With its own use reviewed and the function closed,
# the check fails naming the line and the parameters; marked 'wrapper', it
# passes (it has no caller).
CLOSED_CASES = {
    "ClosedTakesArgv": ("closed_argv.cpp", "plantedRunCommand", "int, char**"),
    "ClosedTakesPath": ("closed_path.cpp", "plantedRemovePath", "std::filesystem::__cxx11::path const&"),
}


# Planted objects whose uses the check cannot read (built with link-time
# optimisation, or with a section the compiler does not make, which the
# linker places by its name whatever its flags): (planted source, what the
# failure must say).  Over its objects alone the check fails naming each
# object and why, even with its calls reviewed.  They are left out of the
# other runs.
UNREADABLE_CASES = {
    "LtoObject": ("lto_unlink.cpp", "intermediate code of link-time optimisation"),
    "FatLtoObject": ("lto_fat_unlink.cpp", "intermediate code of link-time optimisation"),
    # A call in machine code placed in a section named like one without code.
    "GnuTextSection": ("gnu_section.cpp", 'a section the compiler does not make: .gnu.text (type 1, flags "ax")'),
    # An address kept in loaded data of a section named .gnu.*.
    "GnuDataSection": ("gnu_data_section.cpp",
                       'a section the compiler does not make: .gnu.opener (type 1, flags "wa")'),
    # The syscall instruction in an executable section of type NOTE.
    "ExecNoteSection": ("exec_note_section.cpp",
                        'a section the compiler does not make: .plantedtext (type 7, flags "ax")'),
    # The syscall instruction in a loaded section that is not marked
    # executable, and a jump to unlink in a section that is not even marked
    # loaded, both named .stub; the syscall instruction in a loaded
    # .gnu.linkonce.t.* section.  The linker puts all three into the code.
    "StubLoadedSection": ("stub_alloc_section.cpp",
                          'a section the compiler does not make: .stub (type 1, flags "a")'),
    "StubUnloadedSection": ("stub_unloaded_section.cpp",
                            'a section the compiler does not make: .stub (type 1, flags "")'),
    "LinkonceTextSection": ("linkonce_text_section.cpp",
                            'a section the compiler does not make: .gnu.linkonce.t.planted (type 1, flags "a")'),
}
UNREADABLE = {planted.split(".")[0] for planted, _ in UNREADABLE_CASES.values()}

# Planted objects that the check refuses whatever the list says: (planted
# source, what the failure must say).  An import of the C library's private
# symbols, and an entry point imported with no use the check can read.
REFUSED_CASES = {
    "PrivateOpenNocancel": ("private_open_nocancel.cpp",
                            "__open_nocancel@GLIBC_PRIVATE (the C library's private __open_nocancel) imported: 1 use"),
    "PrivateNssFilesFopen": ("private_nss_files_fopen.cpp",
                             "__nss_files_fopen@GLIBC_PRIVATE (the C library's private __nss_files_fopen) imported: "
                             "1 use"),
    "PrivateUnversioned": ("private_unversioned.cpp",
                           "__open_nocancel@GLIBC_PRIVATE (the C library's private __open_nocancel) imported: 1 use"),
    "ImportedWithoutUse": ("unloaded_reference.cpp", "fopen is imported by unloaded_reference.cpp"),
}
REFUSED = {planted.split(".")[0] for planted, _ in REFUSED_CASES.values()}

# Planted objects that call functions which no product object, runtime or
# library of the list of library imports defines, in objects of the word
# sizes given: (planted source, the functions, word sizes).  The check
# refuses them whatever the list says, naming each function: code from a
# static archive or an object linked through the link options.  The 64-bit
# object of time64_names.cpp calls the 32-bit C library's names, which no
# 64-bit library defines.  Those objects are left out of the runs that must
# pass with every finding reviewed.
UNDEFINED_CASES = {
    "UndefinedImport": ("undefined_import.cpp", ["plantedArchiveOpen"], (64, 32)),
    "Time64NamesIn64BitObject": ("time64_names.cpp", ["__fts64_open_time64", "__futimesat64", "__glob64_time64",
                                                      "__lutimes64", "__nftw64_time64", "__utime64",
                                                      "__utimensat64", "__utimes64"], (64,)),
}
UNDEFINED_SAID = (" and defined by no product object, runtime or library of the list of library imports: code "
                  "linked from outside the tree's sources (a static archive or an object given in the link "
                  "options) that the check cannot read; link its library as a shared library and review its "
                  "functions on the list of library imports, or build it from sources of the tree")


def undefined_rows(rows):
    """The rows among ROWS whose objects UNDEFINED_CASES names."""
    return [r for r in rows for planted, _, sizes in UNDEFINED_CASES.values()
            if os.path.basename(r[3]).split(".")[0] == planted.split(".")[0] and
            (32 if safe_open_objects.is_32bit(r[3]) else 64) in sizes]


# A stale entry that names an existing file which is no product object.
STALE_CASES = {
    "StaleTestSource": "common/zide/Linux/test/ossSafeOpenTest.cpp",
    "StaleHeader": "common/zide/core/src/ossSafeOpen.h",
    "StaleReadme": "README.md",
}


class Run:
    """The planted objects and the runs of the check over them."""

    def __init__(self, args, source_root, build_root):
        self.args = args
        self.source_root = source_root
        self.build_root = build_root
        self.all_rows = safe_open_objects.read_objects(args.objects)
        if args.objects32:
            self.all_rows += safe_open_objects.read_objects(args.objects32)
        self.rows = [r for r in self.all_rows if os.path.basename(r[3]).split(".")[0] not in UNREADABLE]
        self._found = {}

    def findings(self, name=None):
        """(findings, missing objects, uses) of the objects of one planted
        source, or of all."""
        if name not in self._found:
            rows = self.rows if name is None else self.rows_of(name)
            objects = safe_open_objects.Objects()
            found, missing, _ = safe_open_objects.findings(rows, self.source_root, self.build_root,
                                                           objects=objects)
            uses = safe_open_objects.wrapper_uses(found, objects, {}, safe_open_objects.Wrappers())
            self._found[name] = (found, missing, uses)
        return self._found[name]

    @property
    def found(self):
        return self.findings()[0]

    @property
    def missing(self):
        return self.findings()[1]

    @property
    def uses(self):
        return self.findings()[2]

    def check(self, objects, reviewed_text, imports_text=None, extra=()):
        """The check's run over the objects listed in OBJECTS with the
        reviewed list REVIEWED_TEXT, and the list of library imports
        IMPORTS_TEXT (None: the real one without the functions that
        IMPORT_CASES plants)."""
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as reviewed, \
                tempfile.NamedTemporaryFile("w", suffix=".txt") as imports:
            reviewed.write(reviewed_text)
            reviewed.flush()
            imports.write(imports_without_planted() if imports_text is None else imports_text)
            imports.flush()
            # The product objects define the services' functions that the
            # planted objects call.
            defined = ["--defined-by", self.args.product_objects] if self.args.product_objects else []
            return safe_open_objects.run_quietly(safe_open_objects.main, [
                "--objects", objects, "--reviewed", reviewed.name, "--imports", imports.name,
                "--source-dir", self.source_root, "--build-dir", self.build_root, *defined, *extra])

    def every(self, source=None):
        """A reviewed list naming each finding (of one planted source, or of
        all) with its number of uses."""
        lines = []
        for (s, key), objs in sorted(self.findings(source)[2].items()):
            counts = [0, 0]
            for obj, sites in objs.items():
                k = 1 if safe_open_objects.is_32bit(obj) else 0
                counts[k] = max(counts[k], len(sites))
            if not any(safe_open_objects.is_32bit(o) for o in objs):
                counts[1] = counts[0]
            if max(counts) and (source is None or s == FOLDER + source):
                lines.append(f"{s} {key} {safe_open_objects.calls_text(counts)} planted\n")
        return "".join(lines)

    def rows_of(self, name):
        return [r for r in self.rows if os.path.basename(r[3]).split(".")[0] == name.split(".")[0]]

    def passing_rows_of(self, name):
        """rows_of without the objects that UNDEFINED_CASES names."""
        refused = undefined_rows(self.rows_of(name))
        return [r for r in self.rows_of(name) if r not in refused]

    def objects_of(self, name, tmp):
        """A list file of the objects (64-bit and 32-bit) of one planted source."""
        objects = os.path.join(tmp, "objects.txt")
        write_rows(objects, self.rows_of(name))
        return objects


def imports_without_planted():
    """The real list of library imports without the lines of the functions
    that IMPORT_CASES plants as unreviewed."""
    planted = {function for _, _, function in IMPORT_CASES.values()}
    with open(safe_open_objects.IMPORTS_LIST, encoding="utf-8") as f:
        return "".join(line for line in f
                       if not (line.split() and not line.startswith("#") and len(line.split()) > 1 and
                               line.split()[1] in planted))


def write_rows(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


def spellings(run):
    """Every planted source flagged with its entry and nothing else; the
    check's run over all of them fails naming each, passes with all
    reviewed, fails on a stale entry and on an object not built."""
    failures = [f"{m}: missing (build first)" for m in run.missing]
    listed = {os.path.basename(r[3]).split(".")[0] for r in run.rows}
    for name, patterns in PLANTED:
        if name.split(".")[0] not in listed:
            failures.append(f"{name}: no object built from it")
            continue
        entries = sorted(e for (s, e) in run.found if s == FOLDER + name)
        print(f"{name}: {', '.join(entries) or '(none)'}")
        unmatched = [e for e in entries if not any(re.fullmatch(p, e) for p in patterns)]
        for p in patterns:
            if not any(re.fullmatch(p, e) for e in entries):
                failures.append(f"{name}: not flagged as {p}")
        if unmatched:
            failures.append(f"{name}: flagged with {unmatched} besides {patterns}")
        # Each object of it (64-bit and 32-bit) counts a use.
        counted = {o for (s, _), objs in run.uses.items() if s == FOLDER + name
                   for o, sites in objs.items() if sites}
        uncounted = sorted({r[3] for r in run.rows_of(name)} - counted)
        if patterns and uncounted and name.split(".")[0] not in REFUSED:
            failures.append(f"{name}: no use counted in {uncounted}")
    stray = {s for (s, _) in run.found} - {FOLDER + name for name, _ in PLANTED}
    failures += [f"{s}: flagged but not in the table" for s in sorted(stray)]

    with tempfile.TemporaryDirectory() as tmp:
        return failures + spellings_checked(run, os.path.join(tmp, "objects.txt"))


def spellings_checked(run, objects):
    """The check's runs over all planted objects (listed in OBJECTS)."""
    failures = []
    write_rows(objects, run.rows)
    rc, out = run.check(objects, "# nothing reviewed\n")
    if rc != 1:
        failures.append(f"the check's run over the planted objects returned {rc}, not 1")
    for name, patterns in PLANTED:
        if patterns and f"{FOLDER}{name}: " not in out:
            failures.append(f"the check's run does not name {name}")
    for planted, library, function in IMPORT_CASES.values():
        if f"{function} ({library}) is imported by {FOLDER}{planted} but not reviewed" not in out:
            failures.append(f"the check's run does not name {function} of {planted} as unreviewed")

    # What the check refuses whatever the list says fails it reviewed too,
    # naming it; the rest passes reviewed.
    every = run.every()
    rc, out = run.check(objects, every)
    for planted, said in REFUSED_CASES.values():
        if rc != 1 or f"{FOLDER}{planted}: {said}" not in out:
            failures.append(f"with every finding reviewed the check does not refuse {planted} saying: {said}")
    refused = undefined_rows(run.rows)
    for planted, functions, _ in UNDEFINED_CASES.values():
        for row in undefined_rows(run.rows_of(planted)):
            bits = 32 if safe_open_objects.is_32bit(row[3]) else 64
            for function in functions:
                said = f"{FOLDER}{planted}: {function} is undefined in "
                if rc != 1 or not any(line.startswith("  " + said) and f"{os.path.basename(row[3])} ({bits}-bit)"
                                      in line and line.endswith(UNDEFINED_SAID) for line in out.splitlines()):
                    failures.append(f"with every finding reviewed the check does not refuse {function} of {planted}")
    kept = [r for r in run.rows if os.path.basename(r[3]).split(".")[0] not in REFUSED | IMPORTS
            and r not in refused]
    write_rows(objects, kept)
    # A source none of whose objects is left (time64_names.cpp where only its
    # 64-bit object is built, as in a build without 32-bit programs) keeps no
    # reviewed line either.
    left = {os.path.basename(r[3]).split(".")[0] for r in kept}
    every = "".join(line for line in every.splitlines(True)
                    if line[len(FOLDER):].split(".")[0] not in REFUSED | IMPORTS
                    and (not line.startswith(FOLDER) or line[len(FOLDER):].split(".")[0] in left))
    rc, out = run.check(objects, every)
    if rc != 0:
        failures.append(f"with every finding reviewed the check returned {rc}:\n{out}")
    rc, out = run.check(objects, every + f"{FOLDER}control.cpp open 1 stale\n")
    if rc != 1 or "control.cpp open matches no object" not in out:
        failures.append("a reviewed entry that matches nothing does not fail the check")
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as listing:
        with open(objects, encoding="utf-8") as f:
            listing.write(f.read())
        listing.write(f"planted\t{run.source_root}\t{run.build_root}\t{run.build_root}/no-such-object.o\n")
        listing.flush()
        rc, out = run.check(listing.name, every)
    if rc != 1 or "no-such-object.o: missing (build first)" not in out:
        failures.append("an object that was not built does not fail the check")
    return failures


def entry_case(run, name):
    """One added entry point: flagged over its objects alone with nothing
    reviewed, passing with its one use (and the rest of the object's
    findings) reviewed."""
    planted, entry = ENTRY_CASES[name]
    if not run.rows_of(planted):
        return [f"{planted}: no object built from it"]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = run.objects_of(planted, tmp)
        rc, out = run.check(objects, "# nothing reviewed\n")
        print(out)
        said = re.compile(r"^  " + re.escape(f"{FOLDER}{planted}: {entry} (") + r".*" +
                          re.escape(") outside the safe open and the reviewed list: 1 use (") + r"\S", re.M)
        if rc != 1 or not said.search(out):
            failures.append(f"{planted}: the check returned {rc} without saying: {said.pattern}")
        every = run.every(planted)
        # Each object of it (64-bit and 32-bit) counts the use.
        counted = {o for o, sites in run.findings(planted)[2].get((FOLDER + planted, entry), {}).items() if sites}
        for row in run.rows_of(planted):
            if row[3] not in counted:
                failures.append(f"{planted}: no use of {entry} counted in {row[3]}")
        if f"{FOLDER}{planted} {entry} 1 " not in every:
            failures.append(f"{planted}: {entry} is not found with one use:\n{every}")
        passing = os.path.join(tmp, "passing.txt")
        write_rows(passing, run.passing_rows_of(planted))
        rc, out = run.check(passing, every)
        if run.passing_rows_of(planted) and rc != 0:
            failures.append(f"{planted}: with its one use of {entry} reviewed the check returned {rc}:\n{out}")
    return failures


def count_case(run, name):
    """A planted source with several uses of one entry point: the list that
    reviews one fewer fails, naming each use in each object; the right
    number passes."""
    planted, entry, uses = COUNT_CASES[name]
    if not run.rows_of(planted):
        return [f"{planted}: no object built from it"]
    failures = []
    site = r"[\w.]+:\d+ \(R_\w+ in [^()]*\)"
    want = re.compile(re.escape(f"{FOLDER}{planted} {entry}: {uses} uses (") +
                      ", ".join([site] * uses) + r"\)(?: in [\w.]+ \((?:64|32)-bit\))?" +
                      re.escape(f", {uses - 1} reviewed"))
    with tempfile.TemporaryDirectory() as tmp:
        objects = run.objects_of(planted, tmp)
        rc, out = run.check(objects, f"{FOLDER}{planted} {entry} {uses - 1} one use fewer reviewed\n")
        print(out)
        if rc != 1 or len(want.findall(out)) != len(run.rows_of(planted)):
            failures.append(f"{planted}: with {uses - 1} reviewed the check returned {rc}, not naming "
                            f"each of its {len(run.rows_of(planted))} objects with {want.pattern}")
        rc, out = run.check(objects, f"{FOLDER}{planted} {entry} {uses} all uses reviewed\n")
        if rc != 0:
            failures.append(f"{planted}: with {uses} reviewed the check returned {rc}:\n{out}")
    return failures


def address_case(run, name):
    """A planted source that takes the address of an entry point: the list
    that reviews its calls only fails, naming the address taken; with the
    address reviewed ('&' and the entry point) it passes."""
    planted, entry, calls = ADDRESS_CASES[name]
    if not run.rows_of(planted):
        return [f"{planted}: no object built from it"]
    failures = []
    reviewed_calls = f"{FOLDER}{planted} {entry} {calls} the calls\n" if calls else ""
    with tempfile.TemporaryDirectory() as tmp:
        objects = run.objects_of(planted, tmp)
        for text in (reviewed_calls, f"{FOLDER}{planted} {entry} 1 the address reviewed as a call\n"):
            rc, out = run.check(objects, text or "# nothing reviewed\n")
            print(out)
            if rc != 1 or f"{FOLDER}{planted}: &{entry} (the address of {entry} taken) outside" not in out:
                failures.append(f"{planted}: with the list\n{text}the check returned {rc} without naming "
                                f"&{entry}")
        rc, out = run.check(objects, reviewed_calls + f"{FOLDER}{planted} &{entry} 1 the address\n")
        if rc != 0:
            failures.append(f"{planted}: with the address reviewed the check returned {rc}:\n{out}")
    return failures


def added_call_case(run, name):
    """One more use of a reviewed entry point in a reviewed product source:
    the product objects with the copy's object in place of that source's own
    fail the real reviewed list, naming the source, the entry point, the
    added use's line and both counts; without it that line is not there."""
    planted, source, entry = ADDED_CALL_CASES[name]
    args = run.args
    if not (args.product_objects and args.reviewed and args.added_objects):
        return ["--product-objects, --added-objects and --reviewed are needed"]
    product = safe_open_objects.read_objects(args.product_objects)
    own = [r for r in product
           if safe_open_objects.source_of(*r, run.source_root, run.build_root) == source]
    rows = [r for f in args.added_objects for r in safe_open_objects.read_objects(f)
            if os.path.basename(r[3]).split(".")[0] == planted.split(".")[0]]
    if not own or not rows:
        return [f"no object of {source}" if not own else f"{planted}: no object built from it"]
    reviewed = safe_open_objects.read_reviewed(args.reviewed)
    calls = [c[0] for s, e, c, _, _ in reviewed if (s, e) == (source, entry) and not isinstance(c, str)]
    if len(calls) > 1:
        return [f"{args.reviewed} reviews {source} {entry} {len(calls)} times, not once"]
    failures = []
    if calls:
        want = re.compile(re.escape(f"{source} {entry}: {calls[0] + 1} uses (") + r"[^\n]*" +
                          re.escape(os.path.basename(planted)) + r":\d+ [^\n]*" +
                          re.escape(f", {calls[0]} reviewed"))
    else:
        # Not reviewed for that source at all: named as a use outside the list.
        want = re.compile(re.escape(f"{source}: {entry} (") + r"[^\n]*" +
                          re.escape(") outside the safe open and the reviewed list: 1 use (") +
                          re.escape(os.path.basename(planted)) + r":\d+ ")
    with tempfile.TemporaryDirectory() as tmp:
        # The copy's object in place of the source's own, at the place the
        # target's objects have below its build folder.
        target, srcdir, bindir, obj = own[0]
        marker = os.path.join(bindir, "CMakeFiles", target + ".dir") + os.sep
        copy = os.path.join(tmp, "CMakeFiles", target + ".dir", obj[len(marker):])
        os.makedirs(os.path.dirname(copy))
        shutil.copyfile(rows[0][3], copy)
        objects = os.path.join(tmp, "objects.txt")
        write_rows(objects, [r for r in product if r[3] != obj] + [(target, srcdir, tmp, copy)])
        rc, out = safe_open_objects.run_quietly(safe_open_objects.main, [
            "--objects", objects, "--reviewed", args.reviewed,
            "--source-dir", run.source_root, "--build-dir", run.build_root])
        print(out)
        if rc != 1 or not want.search(out):
            failures.append(f"the added use in {source} does not fail the check with "
                            f"{want.pattern}")
    rc, out = safe_open_objects.run_quietly(safe_open_objects.main, [
        "--objects", args.product_objects, "--reviewed", args.reviewed,
        "--source-dir", run.source_root, "--build-dir", run.build_root])
    if f"{source} {entry}: " in out:
        failures.append(f"without the added use the check still names {source} {entry}:\n{out}")
    return failures


def stale_case(run, name):
    """A reviewed entry, and a decoder inventory entry, naming an existing
    file that is no product object fail their checks; the same entry for a
    product source that the build lists as not built passes."""
    named = STALE_CASES[name]
    if not os.path.exists(os.path.join(run.source_root, named)):
        return [f"{named} is not there"]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        failures += stale_checked(run, named, run.objects_of("control.cpp", tmp), tmp)
    return failures


def stale_checked(run, named, objects, tmp):
    """stale_case over the objects listed in OBJECTS (those of the control)."""
    failures = []
    every = run.every("control.cpp")
    rc, out = run.check(objects, every + f"{named} open 1 stale\n")
    print(out)
    if rc != 1 or f"{named} open matches no object" not in out:
        failures.append(f"a reviewed entry naming {named} does not fail the check")
    inventory = os.path.join(tmp, "inventory.txt")
    with open(inventory, "w", encoding="utf-8") as f:
        f.write(f"{named} read - stale\n")
    rc, out = safe_open_objects.run_quietly(decoder_objects.main, [
        "--objects", objects, "--inventory", inventory,
        "--source-dir", run.source_root, "--build-dir", run.build_root])
    print(out)
    if rc != 1 or f"{named} read matches no object" not in out:
        failures.append(f"a decoder inventory entry naming {named} does not fail that check")
    # Listed by the build as a product source it does not build: kept.
    listed = os.path.join(tmp, "unbuilt.txt")
    shutil.copyfile(objects, listed)
    with open(listed, "a", encoding="utf-8") as f:
        f.write(f"<unbuilt>\t{run.source_root}\t-\t{os.path.join(run.source_root, named)}\n")
    rc, out = run.check(listed, every + f"{named} open 1 not built here\n")
    if rc != 0:
        failures.append(f"an entry of a source the build lists as not built fails the check:\n{out}")
    return failures


def unreadable_case(run, name):
    """An object built with link-time optimisation: the check over its
    objects fails naming each of them and why, with nothing reviewed and
    with its one call of unlink reviewed."""
    planted, why = UNREADABLE_CASES[name]
    rows = [r for r in run.all_rows if os.path.basename(r[3]).split(".")[0] == planted.split(".")[0]]
    if not rows:
        return [f"{planted}: no object built from it"]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = os.path.join(tmp, "objects.txt")
        write_rows(objects, rows)
        for text in ("# nothing reviewed\n", f"{FOLDER}{planted} unlink 1 reviewed\n"):
            rc, out = run.check(objects, text)
            print(out)
            for row in rows:
                said = (f"{row[3]} ({FOLDER}{planted}, target {row[0]}): the check cannot read its uses: "
                        f"{why}")
                if rc != 1 or said not in out:
                    failures.append(f"{planted}: with the list\n{text}the check returned {rc} without "
                                    f"saying: {said}")
    return failures


def refused_case(run, name):
    """An object the check refuses whatever the list says: the check over
    its objects fails naming what it imports, with nothing reviewed and with
    every finding reviewed."""
    planted, said = REFUSED_CASES[name]
    if not run.rows_of(planted):
        return [f"{planted}: no object built from it"]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = run.objects_of(planted, tmp)
        entries = sorted({e for (s, e) in run.findings(planted)[0] if s == FOLDER + planted})
        reviewed = run.every(planted) + "".join(f"{FOLDER}{planted} {e} 1 reviewed\n" for e in entries
                                                if f"{FOLDER}{planted} {e} " not in run.every(planted))
        for text in ("# nothing reviewed\n", reviewed):
            rc, out = run.check(objects, text)
            print(out)
            if rc != 1 or f"{FOLDER}{planted}: {said}" not in out:
                failures.append(f"{planted}: with the list\n{text}the check returned {rc} without saying: {said}")
    return failures


def undefined_case(run, name):
    """Functions that no product object, runtime or reviewed library
    defines: the check over the objects that call them fails naming each
    function and object, with nothing reviewed and with every finding
    reviewed, in exactly the check's text."""
    planted, functions, _ = UNDEFINED_CASES[name]
    rows = undefined_rows(run.rows_of(planted))
    if not rows:
        return [f"{planted}: no object of the word sizes named built from it"]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = os.path.join(tmp, "objects.txt")
        write_rows(objects, rows)
        where = ", ".join(sorted({f"{os.path.basename(r[3])} ({32 if safe_open_objects.is_32bit(r[3]) else 64}-bit)"
                                  for r in rows}))
        for text in ("# nothing reviewed\n", run.every(planted) or "# nothing to review\n"):
            rc, out = run.check(objects, text)
            print(out)
            for function in functions:
                said = f"  {FOLDER}{planted}: {function} is undefined in {where}{UNDEFINED_SAID}\n"
                if rc != 1 or said not in out:
                    failures.append(f"{planted}: with the list\n{text}the check returned {rc} without saying:\n{said}")
    return failures


def import_case(run, name):
    """A function of a guarded library that the list of library imports does
    not review: the check over its objects fails naming it, with nothing
    reviewed and with every finding reviewed; with it on the list as
    'none' the check passes; as 'entry' its use is an entry point's, which
    fails until the reviewed list counts it."""
    planted, library, function = IMPORT_CASES[name]
    if not run.rows_of(planted):
        return [f"{planted}: no object built from it"]
    failures = []
    said = f"{function} ({library}) is imported by {FOLDER}{planted} but not reviewed on the list of library imports ("
    base = imports_without_planted()
    with tempfile.TemporaryDirectory() as tmp:
        objects = run.objects_of(planted, tmp)
        every = run.every(planted)
        for text in ("# nothing reviewed\n", every or "# nothing to review\n"):
            rc, out = run.check(objects, text)
            print(out)
            if rc != 1 or said not in out:
                failures.append(f"{planted}: with the list\n{text}the check returned {rc} without saying: {said}")
        rc, out = run.check(objects, every or "# nothing to review\n",
                            base + f"{library} {function} none reviewed as opening nothing by name\n")
        if rc != 0:
            failures.append(f"{planted}: with {function} reviewed 'none' the check returned {rc}:\n{out}")
        entry = base + f"{library} {function} entry reviewed as an entry point\n"
        rc, out = run.check(objects, every or "# nothing to review\n", entry)
        print(out)
        if rc != 1 or f"{FOLDER}{planted}: {function} (" not in out:
            failures.append(f"{planted}: with {function} an entry point and its use not reviewed the check "
                            f"returned {rc} without naming the use")
        rc, out = run.check(objects, every + f"{FOLDER}{planted} {function} 1 its one use\n", entry)
        if rc != 0:
            failures.append(f"{planted}: with {function} an entry point and its use reviewed the check "
                            f"returned {rc}:\n{out}")
    return failures


def other_library_case(run):
    """A function of a library that is neither a runtime nor a guarded one
    nor the tree's, imported by a planted library that links it (--linked:
    that planted library as the build's one linked file): the check fails
    naming the function with nothing reviewed, passes with the function
    reviewed 'none' on the list of library imports under the library's
    name, and as 'entry' fails until its use is reviewed."""
    args = run.args
    if not (args.library_objects and args.linked):
        return ["--library-objects and --linked are needed"]
    library, function = "libsafe_open_planted_other", "plantedOtherWrite"
    source = "cmake/test/data/object_library/other_library_user.cpp"
    linked = ["--linked", args.linked]
    base = imports_without_planted()
    failures = []
    said = f"{function} ({library}) is imported by {source} but not reviewed on the list of library imports ("
    rc, out = run.check(args.library_objects, "# nothing reviewed\n", extra=linked)
    print(out)
    if rc != 1 or said not in out:
        failures.append(f"with nothing reviewed the check returned {rc} without saying: {said}")
    rc, out = run.check(args.library_objects, "# nothing reviewed\n",
                        base + f"{library} {function} none reviewed as opening nothing by name\n", extra=linked)
    if rc != 0:
        failures.append(f"with {function} reviewed 'none' the check returned {rc}:\n{out}")
    entry = base + f"{library} {function} entry writes the file it is given\n"
    rc, out = run.check(args.library_objects, "# nothing reviewed\n", entry, extra=linked)
    if rc != 1 or f"{source}: {function} (" not in out:
        failures.append(f"with {function} an entry point and its use not reviewed the check returned {rc} "
                        f"without naming the use:\n{out}")
    rc, out = run.check(args.library_objects, f"{source} {function} 1 its one use\n", entry, extra=linked)
    if rc != 0:
        failures.append(f"with {function} an entry point and its use reviewed the check returned {rc}:\n{out}")
    return failures


def wrapper_case(run, name):
    """A product function that carries a reviewed use on its caller's name:
    with that use reviewed and the calls of the function not, the check
    fails naming each call; with them reviewed, or the function closed, it
    passes; a closed line for a function that carries no use fails."""
    define, caller, wrapper, entry, carried = WRAPPER_CASES[name]
    rows = run.rows_of(define) + (run.rows_of(caller) if caller else [])
    if not run.rows_of(define) or (caller and not run.rows_of(caller)):
        return [f"{define}, {caller}: no object built from them"]
    calling = FOLDER + (caller or define)
    base = f"{FOLDER}{define} {entry} {carried} the wrapper's own use\n"
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = os.path.join(tmp, "objects.txt")
        write_rows(objects, rows)
        rc, out = run.check(objects, base)
        print(out)
        said = f"{calling}: {wrapper} (a call of the product function {wrapper}, which carries {entry} in " \
               f"{FOLDER}{define}"
        if rc != 1 or said not in out or f"outside the safe open and the reviewed list: 1 use (" not in out:
            failures.append(f"with {entry} reviewed and the call of {wrapper} not, the check returned {rc} "
                            f"without saying: {said}")
        rc, out = run.check(objects, base + f"{calling} {wrapper} 1 the call reviewed\n")
        if rc != 0:
            failures.append(f"with the call of {wrapper} reviewed the check returned {rc}:\n{out}")
        rc, out = run.check(objects, base + f"{FOLDER}{define} {wrapper} closed acts on fixed names\n")
        if rc != 0:
            failures.append(f"with {wrapper} closed the check returned {rc}:\n{out}")
        rc, out = run.check(objects, base + f"{calling} {wrapper} 1 the call reviewed\n"
                            f"{FOLDER}{define} plantedNoSuchWrapper closed carries nothing\n")
        if rc != 1 or "plantedNoSuchWrapper closed: no function of that name in that source carries a use" \
                not in out:
            failures.append(f"a closed line naming a function that carries nothing does not fail the check:"
                            f"\n{out}")
    return failures


def service_own_case(run, name):
    """A service's entry point called and its address taken in its own
    source: each is a use to review there, and the function that calls it
    carries it, so that its call from another source is a use too."""
    define, caller, entry, carrier, body = SERVICE_OWN_CASES[name]
    if not (run.rows_of(define) and run.rows_of(caller)):
        return [f"{define}, {caller}: no objects built from them"]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = os.path.join(tmp, "objects.txt")
        write_rows(objects, run.rows_of(define) + run.rows_of(caller))
        base = f"{FOLDER}{define} {body} 1 the entry point's own use\n"
        rc, out = run.check(objects, base)
        print(out)
        for said in (f"{FOLDER}{define}: {entry} (a call or address of {entry} in the object that defines it) "
                     "outside the safe open and the reviewed list: 1 use (",
                     f"{FOLDER}{define}: &{entry} (the address of {entry} taken) outside the safe open and the "
                     "reviewed list: 1 use ("):
            if rc != 1 or said not in out:
                failures.append(f"with {entry}'s own use only reviewed the check returned {rc} without saying: "
                                f"{said}")
        own = base + f"{FOLDER}{define} {entry} 1 {carrier}'s call\n{FOLDER}{define} &{entry} 1 the table\n"
        rc, out = run.check(objects, own)
        print(out)
        said = (f"{FOLDER}{caller}: {carrier} (a call of the product function {carrier}, which carries {entry} in "
                f"{FOLDER}{define}")
        if rc != 1 or said not in out:
            failures.append(f"with the uses in {define} reviewed the check returned {rc} without saying: {said}")
        rc, out = run.check(objects, own + f"{FOLDER}{caller} {carrier} 1 the call reviewed\n")
        if rc != 0:
            failures.append(f"with every use reviewed the check returned {rc}:\n{out}")
    return failures


def closed_case(run, name):
    """A function whose parameters carry names, marked 'closed': the check
    fails naming the list's line, the function and its parameters; marked
    'wrapper' it passes."""
    planted, function, params = CLOSED_CASES[name]
    if not run.rows_of(planted):
        return [f"{planted}: no object built from it"]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = run.objects_of(planted, tmp)
        every = run.every(planted)
        closed = every + f"{FOLDER}{planted} {function} closed acts on fixed names only\n"
        rc, out = run.check(objects, closed)
        print(out)
        said = (f".txt:{closed.count(chr(10))}: {FOLDER}{planted} {function} closed: its parameters ({params}) "
                f"take names from its callers; mark it 'wrapper' and review each call of it")
        if rc != 1 or said not in out:
            failures.append(f"with {function} closed the check returned {rc} without saying: {said}")
        rc, out = run.check(objects, every + f"{FOLDER}{planted} {function} wrapper hands its caller's names on\n")
        if rc != 0:
            failures.append(f"with {function} a wrapper the check returned {rc}:\n{out}")
    return failures


def wrapper_chain_case(run, name):
    """A product function that hands its caller's name on to a wrapper: its
    callers are not uses until the list says it is a wrapper itself; then a
    call of it fails the check until reviewed; a 'wrapper' line for a
    function that carries nothing fails."""
    define, hand_on, caller, wrapper, handed = "wrapper_define.cpp", "wrapper_hand_on.cpp", \
        "wrapper_hand_on_call.cpp", "plantedRemoveNamed", "plantedRemoveInFolder"
    rows = run.rows_of(define) + run.rows_of(hand_on) + run.rows_of(caller)
    if not (run.rows_of(define) and run.rows_of(hand_on) and run.rows_of(caller)):
        return [f"{define}, {hand_on}, {caller}: no objects built from them"]
    base = (f"{FOLDER}{define} unlink 1 the wrapper's own use\n"
            f"{FOLDER}{hand_on} {wrapper} 1 hands on its caller's name\n")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = os.path.join(tmp, "objects.txt")
        write_rows(objects, rows)
        rc, out = run.check(objects, base)
        if rc != 0:
            failures.append(f"with the wrapper's calls reviewed the check returned {rc}:\n{out}")
        declared = base + f"{FOLDER}{hand_on} {handed} wrapper hands on its caller's name\n"
        rc, out = run.check(objects, declared)
        print(out)
        said = f"{FOLDER}{caller}: {handed} (a call of the product function {handed}, which carries {wrapper}"
        if rc != 1 or said not in out:
            failures.append(f"with {handed} declared a wrapper the check returned {rc} without saying: {said}")
        rc, out = run.check(objects, declared + f"{FOLDER}{caller} {handed} 1 the call reviewed\n")
        if rc != 0:
            failures.append(f"with the call of {handed} reviewed the check returned {rc}:\n{out}")
        rc, out = run.check(objects, base + f"{FOLDER}{caller} plantedNoSuchWrapper wrapper carries nothing\n")
        if rc != 1 or "plantedNoSuchWrapper wrapper: no function of that name in that source carries a use" \
                not in out:
            failures.append(f"a wrapper line naming a function that carries nothing does not fail the check:"
                            f"\n{out}")
    return failures


# The check's own entry points, reviewed 'none' on the list of library
# imports by the name itself and by its large-file name: (planted source,
# the name on the list, the entry point the failure names).  The check fails
# naming the line, however the uses are reviewed.
ENTRY_NONE_CASES = {
    "EntryPointReviewedNone": ("tzset.cpp", "tzset", "tzset"),
    "LargeFileEntryPointReviewedNone": ("scandirat64.cpp", "scandirat64", "scandirat"),
}


def entry_none_case(run, name):
    """A 'none' line on the list of library imports for one of the check's
    own entry points fails the check, with the use reviewed."""
    planted, function, entry = ENTRY_NONE_CASES[name]
    if not run.rows_of(planted):
        return [f"{planted}: no object built from it"]
    failures = []
    said = f": libc {function} none: {entry} opens, lists, loads or changes by name (an entry point of the check)"
    with tempfile.TemporaryDirectory() as tmp:
        objects = run.objects_of(planted, tmp)
        every = run.every(planted)
        rc, out = run.check(objects, every)
        if rc != 0:
            failures.append(f"{planted}: with its use reviewed the check returned {rc}:\n{out}")
        rc, out = run.check(objects, every, imports_without_planted() + f"libc {function} none planted review\n")
        print(out)
        if rc != 1 or said not in out:
            failures.append(f"{planted}: with {function} reviewed '{safe_open_objects.NONE}' the check returned "
                            f"{rc} without saying: {said}")
    return failures


def cases():
    table = {name: (lambda run, n=name: entry_case(run, n)) for name in ENTRY_CASES}
    table["WrapperHandsOnItsCallersName"] = lambda run: wrapper_chain_case(run, "WrapperHandsOnItsCallersName")
    table.update({name: (lambda run, n=name: wrapper_case(run, n)) for name in WRAPPER_CASES})
    table.update({name: (lambda run, n=name: closed_case(run, n)) for name in CLOSED_CASES})
    table.update({name: (lambda run, n=name: service_own_case(run, n)) for name in SERVICE_OWN_CASES})
    table.update({name: (lambda run, n=name: added_call_case(run, n)) for name in ADDED_CALL_CASES})
    table.update({name: (lambda run, n=name: stale_case(run, n)) for name in STALE_CASES})
    table.update({name: (lambda run, n=name: count_case(run, n)) for name in COUNT_CASES})
    table.update({name: (lambda run, n=name: address_case(run, n)) for name in ADDRESS_CASES})
    table.update({name: (lambda run, n=name: unreadable_case(run, n)) for name in UNREADABLE_CASES})
    table.update({name: (lambda run, n=name: refused_case(run, n)) for name in REFUSED_CASES})
    table.update({name: (lambda run, n=name: import_case(run, n)) for name in IMPORT_CASES})
    table.update({name: (lambda run, n=name: undefined_case(run, n)) for name in UNDEFINED_CASES})
    table.update({name: (lambda run, n=name: entry_none_case(run, n)) for name in ENTRY_NONE_CASES})
    table["OtherLinkedLibraryImport"] = other_library_case
    return table


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--objects", required=True)
    parser.add_argument("--objects32")
    parser.add_argument("--added-objects", action="append")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--case")
    parser.add_argument("--product-objects")
    parser.add_argument("--reviewed")
    parser.add_argument("--library-objects")
    parser.add_argument("--linked")
    parser.add_argument("--list-cases", action="store_true")
    args = parser.parse_args(argv)
    if args.list_cases:
        print(";".join(sorted(cases())))
        return 0
    run = Run(args, os.path.abspath(args.source_dir), os.path.abspath(args.build_dir))
    if args.case:
        table = cases()
        if args.case not in table:
            print(f"no case {args.case}; the cases: {', '.join(sorted(table))}")
            return 2
        failures = table[args.case](run)
        if failures:
            print(f"The object check misses the planted case {args.case}:")
            for f in failures:
                print("  " + f)
            return 1
        if args.case in UNREADABLE_CASES or args.case in REFUSED_CASES or args.case in IMPORT_CASES or \
                args.case in UNDEFINED_CASES or args.case in ENTRY_NONE_CASES:
            print(f"The object check fails on the planted case {args.case}, reviewed or not.")
        else:
            print(f"The object check fails on the planted case {args.case} and passes it reviewed.")
        return 0
    failures = spellings(run)
    if failures:
        print("The object check misses planted spellings:")
        for f in failures:
            print("  " + f)
        return 1
    print(f"The object check flags all {sum(1 for _, p in PLANTED if p)} planted spellings "
          "and not the control.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
