#!/usr/bin/python3
"""Checks the built Windows plug-in library from the outside, as Windows and a host see it:
its machine and kind, the exported entry points, the DLLs it imports and its version resource.

    /usr/bin/python3 check_dll.py PATH/TO/Corvelane.vst3/Contents/x86_64-win/Corvelane.vst3

Needs python3-pefile (Debian's package, visible to /usr/bin/python3).
"""
import os
import struct
import sys
import unittest

import pefile

DLL_PATH = None

# DLLs that every 64-bit Windows installation provides. The plug-in must need nothing else:
# a mingw runtime DLL (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) or zlib1.dll would be
# missing on a user's machine and the host would fail to load the plug-in.
WINDOWS_SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll",
    "d3d11.dll", "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll",
    "kernel32.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll",
    "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll",
    "version.dll", "winhttp.dll", "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
}


def version_resource_entries(pe):
    """Every StringFileInfo table and VarFileInfo entry, by kind."""
    tables, translations = [], []
    for info_list in getattr(pe, "FileInfo", []):
        for info in info_list:
            if info.Key == b"StringFileInfo":
                tables.extend(info.StringTable)
            elif info.Key == b"VarFileInfo":
                translations.extend(var.entry for var in info.Var)
    return tables, translations


class PluginLibrary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(DLL_PATH)

    def test_is_a_64_bit_windows_dll_named_like_the_bundle(self):
        self.assertEqual(os.path.basename(DLL_PATH), "Corvelane.vst3")
        self.assertEqual(os.path.basename(os.path.dirname(DLL_PATH)), "x86_64-win")
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertTrue(self.pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS)

    def test_exports_exactly_the_vst3_entry_points(self):
        exports = {sym.name.decode() for sym in self.pe.DIRECTORY_ENTRY_EXPORT.symbols if sym.name}
        # Nothing else: an export-all link would also publish the C++ runtime's symbols.
        self.assertEqual(exports, {"GetPluginFactory", "InitDll", "ExitDll"})

    def test_imports_only_windows_system_dlls(self):
        imported = sorted(entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT)
        print("imports: " + " ".join(imported))
        self.assertIn("kernel32.dll", imported)
        self.assertEqual([dll for dll in imported if dll not in WINDOWS_SYSTEM_DLLS], [])
        # The library loads no mingw runtime late either: no delay-load table.
        self.assertFalse(hasattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT"))

    def test_fixed_version_information(self):
        fixed_infos = getattr(self.pe, "VS_FIXEDFILEINFO", [])
        self.assertEqual(len(fixed_infos), 1, "one version resource")
        fixed = fixed_infos[0]
        # Version 0.1.0.0 is held as two 32-bit words of two 16-bit parts each:
        # MS = (0 << 16) | 1 = 0x00000001, LS = (0 << 16) | 0 = 0x00000000.
        cases = [
            ("Signature", 0xFEEF04BD),
            ("StrucVersion", 0x00010000),
            ("FileVersionMS", 0x00000001),
            ("FileVersionLS", 0x00000000),
            ("ProductVersionMS", 0x00000001),
            ("ProductVersionLS", 0x00000000),
            ("FileFlagsMask", 0x3F),  # VS_FFI_FILEFLAGSMASK: every defined flag is meaningful...
            ("FileFlags", 0),         # ...and none is set (no debug, pre-release, patched build)
            ("FileOS", 0),
            ("FileType", 0),
            ("FileSubtype", 0),
            ("FileDateMS", 0),
            ("FileDateLS", 0),
        ]
        for field, expected in cases:
            with self.subTest(field=field):
                self.assertEqual(getattr(fixed, field), expected)

    def test_version_strings_and_translation(self):
        tables, translations = version_resource_entries(self.pe)
        self.assertEqual([table.LangID for table in tables], [b"040904E4"])
        strings = {key.decode(): value.decode() for key, value in tables[0].entries.items()}
        self.assertEqual(strings, {
            "CompanyName": "Halmwood Audio",
            "FileDescription": "Corvelane",
            "FileVersion": "0.1.0",
            "ProductName": "Corvelane",
            "ProductVersion": "0.1.0",
        })
        # One language/code-page pair: 0x0409 U.S. English, 1252 = 0x04E4 Windows Latin-1.
        self.assertEqual(translations, [{b"Translation": "0x0409 0x04e4"}])

    def test_version_resource_is_stored_once_for_us_english(self):
        # The resource directory's own entry: type RT_VERSION (16), one name, one language.
        self.assertTrue(hasattr(self.pe, "DIRECTORY_ENTRY_RESOURCE"), "the DLL has no resources")
        version_dirs = [entry for entry in self.pe.DIRECTORY_ENTRY_RESOURCE.entries
                        if entry.id == pefile.RESOURCE_TYPE["RT_VERSION"]]
        self.assertEqual(len(version_dirs), 1)
        names = version_dirs[0].directory.entries
        self.assertEqual(len(names), 1)
        languages = names[0].directory.entries
        self.assertEqual([(lang.data.lang, lang.data.sublang) for lang in languages],
                         [(0x09, 0x01)])  # LANG_ENGLISH, SUBLANG_ENGLISH_US = 0x0409
        # The raw Translation value is two little-endian 16-bit words: 0x0409, then 1252.
        data = languages[0].data.struct
        blob = self.pe.get_data(data.OffsetToData, data.Size)
        self.assertIn(b"T\0r\0a\0n\0s\0l\0a\0t\0i\0o\0n\0", blob)
        self.assertEqual(blob[-4:], struct.pack("<HH", 0x0409, 1252))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DLL_PATH = sys.argv.pop(1)
    unittest.main(verbosity=2)
