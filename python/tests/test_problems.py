# Problems as Python: files that cannot be opened or written (OSError with errno and path), what
# is no bundle (BundleError, in zelextract's words), entries that fail (EntryError) and warnings
# (BundleWarning), each with the library's diagnostics.
import errno
import struct
import warnings

import pytest

import zelmusic
from conftest import extracted


def test_files_that_cannot_be_opened(tmp_path):
    for path, number in [(tmp_path / "none.bun", errno.ENOENT), (tmp_path, errno.EISDIR)]:
        with pytest.raises(OSError) as caught:
            zelmusic.open(path)
        assert (caught.value.errno, caught.value.filename) == (number, str(path))


@pytest.mark.parametrize("data", [b"", b"ZELB\0\0", b"ZELB\x00\x10\x00\x00\x00\x00\x00\x01"])
def test_no_bundle_in_zelextract_words(data, tmp_path):
    path = tmp_path / "zelmusic.bun"
    path.write_bytes(data)
    messages, status = extracted(path, tmp_path / "zelextract")
    assert status == 1
    for source in (path, data):
        with pytest.raises(zelmusic.BundleError) as caught:
            zelmusic.open(source)
        assert isinstance(caught.value, ValueError)
        assert "".join(d.text for d in caught.value.diagnostics).encode("latin-1") == messages
        assert "ZEL music bundle" in str(caught.value)


def test_directory_cut_is_a_warning(demo):
    data = bytearray(demo.read_bytes())
    struct.pack_into(">I", data, 8, 90)  # six records more than the file holds
    with pytest.warns(zelmusic.BundleWarning) as caught:
        bundle = zelmusic.open(bytes(data))
    assert caught[0].message.diagnostic.kind == "directory_cut" and len(bundle) == 84


def test_entries_that_fail_and_warn(damaged, tmp_path):
    with zelmusic.open(damaged) as bundle:
        failed = bundle[5]
        assert failed.status == "invalid_header"
        for call in (failed.samples, failed.wav_bytes, lambda: failed.rate,
                     lambda: failed.save(tmp_path / "5.wav")):
            with pytest.raises(zelmusic.EntryError) as caught:
                call()
            assert caught.value.index == 5 and caught.value.status == "invalid_header"
            assert [d.kind for d in caught.value.diagnostics] == ["invalid_header"]
            assert str(caught.value) == "Compressed sound 5 invalid (XOMP)"
        assert not (tmp_path / "5.wav").exists()
        with pytest.warns(zelmusic.BundleWarning, match="Unknown codec 9!") as caught:
            bundle[7].samples()
        assert caught[0].message.diagnostic.value == 9
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            bundle[8].samples()


def test_lookups_and_writes_that_fail(demo, tmp_path):
    with zelmusic.open(demo) as bundle:
        with pytest.raises(IndexError):
            bundle[84]
        with pytest.raises(KeyError):
            bundle["NOSUCH.SND"]
        record = bundle[0]
        target = tmp_path / "0.wav"
        record.save(target)
        assert target.read_bytes() == record.wav_bytes()
        with pytest.raises(FileExistsError) as caught:
            record.save(target)
        assert caught.value.filename == str(target)
        record.save(target, overwrite=True)
        with pytest.raises(FileNotFoundError):
            record.save(tmp_path / "none" / "0.wav")
    with pytest.raises(ValueError, match="closed"):
        record.samples()
