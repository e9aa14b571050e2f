"""Read, extract and write ZEL music bundles (zelmusic.bun) from Python.

Open a bundle with :func:`open`, from a path or from its bytes; its records are indexed by their
place in the directory or by name, and each gives its sound's format without its samples, the
samples as a numpy array, and the WAV file zelextract writes for it. Problems are exceptions
(:class:`BundleError`, :class:`EntryError`, :class:`OSError`) and warnings
(:class:`BundleWarning`), each with the library's diagnostics attached. See docs/python.md.
"""

from __future__ import annotations

import errno as _errno
import os as _os
import warnings as _warnings
from dataclasses import dataclass as _dataclass
from typing import Any, Callable, Dict, Iterator, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as _numpy

from . import _zelmusic
from ._zelmusic import Diagnostic

__all__ = [
    "Bundle",
    "BundleError",
    "BundleWarning",
    "Diagnostic",
    "EntryError",
    "PackError",
    "Record",
    "Sound",
    "open",
    "pack",
]

__version__ = _zelmusic.library_version

#: Whether this build converts sounds (it has libsoxr): Bundle.replace(match=True).
converts_sounds: bool = _zelmusic.converts_sounds

# At most this many warnings for one call: a broken sound can have a problem every few bytes.
_most_warnings = 100


class BundleError(ValueError):
    """The bundle cannot be read as a bundle: its header or directory is not there."""

    def __init__(self, message: str, diagnostics: Sequence[Diagnostic] = ()) -> None:
        super().__init__(message)
        self.diagnostics: List[Diagnostic] = list(diagnostics)


class EntryError(ValueError):
    """A record's entry gives no sound: its status says why, its diagnostics what was met."""

    def __init__(self, message: str, index: int, status: str,
                 diagnostics: Sequence[Diagnostic] = ()) -> None:
        super().__init__(message)
        self.index = index
        self.status = status
        self.diagnostics: List[Diagnostic] = list(diagnostics)


class BundleWarning(UserWarning):
    """A problem that leaves the sound readable (a corrupt block, a truncated sound, an unknown
    codec or chunk, a directory cut short): `diagnostic` is what the library met."""

    def __init__(self, message: str, diagnostic: Optional[Diagnostic] = None) -> None:
        super().__init__(message)
        self.diagnostic = diagnostic


def _message(diagnostic: Diagnostic) -> str:
    return diagnostic.text.rstrip("\n")


def _warn(diagnostics: Sequence[Diagnostic], stacklevel: int) -> None:
    for diagnostic in diagnostics[:_most_warnings]:
        _warnings.warn(BundleWarning(_message(diagnostic), diagnostic), stacklevel=stacklevel + 1)
    if len(diagnostics) > _most_warnings:
        _warnings.warn(BundleWarning(f"{len(diagnostics) - _most_warnings} more problems"),
                       stacklevel=stacklevel + 1)


def _os_error(error: int, path: str) -> OSError:
    return OSError(error, _os.strerror(error), path)


def _entry_failed(index: int, status: str, error: int, diagnostics: Sequence[Diagnostic],
                  path: Optional[str] = None) -> Exception:
    if status == "write_failed":
        return _os_error(error or _errno.EIO, path or "")
    if status == "no_record":
        return IndexError(f"the bundle has no record {index}")
    words = "; ".join(_message(d) for d in diagnostics[:_most_warnings] if d.kind != "write_failed")
    return EntryError(words or f"entry {index}: {status}", index, status, diagnostics)


def _outcome(index: int, status: str, error: int, diagnostics: Sequence[Diagnostic],
             path: Optional[str] = None) -> None:
    if status != "ok":
        raise _entry_failed(index, status, error, diagnostics, path)
    _warn(diagnostics, stacklevel=3)


def _existing(overwrite: bool) -> int:
    """ExistingFile: refuse (0) or replace (1)."""
    return 1 if overwrite else 0


class Record:
    """One directory record: `index`, `name` and `offset`, and its entry's sound.

    The sound's format (`rate`, `channels`, `bits`, `frames`, `duration`, `chunks`) is read on
    first use without keeping the samples, and raises :class:`EntryError` when the entry gives no
    sound; `diagnostics` holds what reading it met (none raise there).
    """

    __slots__ = ("_bundle", "index", "name", "offset", "_info", "_chunks")

    def __init__(self, bundle: "Bundle", index: int, name: str, offset: int) -> None:
        self._bundle = bundle
        self.index = index
        self.name = name
        self.offset = offset
        self._info: Optional[dict] = None
        self._chunks: Optional[List[Tuple[str, bytes]]] = None

    def __repr__(self) -> str:
        return f"<zelmusic.Record {self.index} {self.name!r}>"

    def _look(self) -> dict:
        if self._info is None:
            self._info = self._bundle._open().inspect(self.index)
        return self._info

    def _sound(self) -> dict:
        info = self._look()
        if info["status"] != "ok":
            raise _entry_failed(self.index, info["status"], info["error"], info["diagnostics"])
        return info

    @property
    def status(self) -> str:
        """'ok' when the entry gives a sound (perhaps with warnings), else why not
        ('truncated', 'invalid_header', 'unreadable', ...)."""
        return self._look()["status"]

    @property
    def diagnostics(self) -> List[Diagnostic]:
        """What reading the entry met (the first problems, as zelbundle list keeps them)."""
        return list(self._look()["diagnostics"])

    @property
    def rate(self) -> int:
        """Frames per second."""
        return self._sound()["rate"]

    @property
    def channels(self) -> int:
        return self._sound()["channels"]

    @property
    def bits(self) -> int:
        """Bits per sample as the entry stores them (12 for every sound that has samples)."""
        return self._sound()["bits"]

    @property
    def frames(self) -> int:
        """Whole frames of the sound's sample data as stored (see samples() for the WAV file's)."""
        return self._sound()["frames"]

    @property
    def duration(self) -> float:
        """Seconds of sound: frames / rate (0.0 when the rate is 0)."""
        info = self._sound()
        return info["frames"] / info["rate"] if info["rate"] else 0.0

    @property
    def chunks(self) -> List[Tuple[str, bytes]]:
        """The sound's tag chunks in order, as (tag, bytes) pairs, "DATA" last: the first 100.

        The bytes are the chunk's own, those after its length field (a "TEXT" chunk's text, a
        "REGN" chunk's 8 bytes, "FRMT"'s 20); a chunk of an unknown tag has none, and so has
        "DATA", whose sample data is samples(raw=True). chunk_lengths gives the length fields."""
        self._sound()
        if self._chunks is None:
            status, chunks = self._bundle._open().chunk_bytes(self.index)
            if status != "ok":
                info = self._look()
                raise _entry_failed(self.index, status, info["error"], info["diagnostics"])
            self._chunks = chunks
        return list(self._chunks)

    @property
    def chunk_lengths(self) -> List[Tuple[str, int]]:
        """The same chunks as (tag, length) pairs: each length field as stored (0 for an unknown
        tag), "DATA"'s the bytes of sample data (cut to what the sound holds)."""
        return list(self._sound()["chunks"])

    def samples(self, raw: bool = False):
        """The samples as a numpy array of shape (frames, channels): int16 as the WAV file
        zelextract writes holds them, or with `raw` the 12-bit values the entry stores (uint16,
        0 to 4095). Warnings are BundleWarning; an entry that gives no sound raises EntryError."""
        array, status, error, diagnostics = self._bundle._open().samples(self.index, raw)
        _outcome(self.index, status, error, diagnostics)
        return array

    def wav_bytes(self, strict: bool = False) -> bytes:
        """The WAV file zelextract writes for this record, byte for byte (`strict`: the header
        fields strict readers check, as zelbundle --strict-wav writes it)."""
        wav, status, error, diagnostics = self._bundle._open().wav_bytes(self.index, strict)
        _outcome(self.index, status, error, diagnostics)
        return wav

    def save(self, path: Union[str, "_os.PathLike[str]"], strict: bool = False,
             overwrite: bool = False) -> None:
        """Writes wav_bytes(strict) to `path` as extraction writes a file: under a temporary name
        until it is complete; a file there is kept (FileExistsError) unless `overwrite`."""
        path = _os.fspath(path)
        folder, file = _os.path.split(path)
        status, error, diagnostics = self._bundle._open().save(self.index, folder, file, strict,
                                                               _existing(overwrite))
        _outcome(self.index, status, error, diagnostics, path)


class Bundle:
    """An open bundle: a sequence of its records, a context manager that closes it.

    `bundle[i]` is the record at index i (negative from the end), `bundle["NAME.EXT"]` the one
    record of that name (as given, else in any case). Safe to use from several threads: each
    call takes the bundle in turn, with the interpreter's lock released while it decodes.
    """

    def __init__(self, handle, path: Optional[str], diagnostics: Sequence[Diagnostic]) -> None:
        self._handle = handle
        self.path = path
        self.diagnostics: List[Diagnostic] = list(diagnostics)

    def _open(self):
        if self._handle.closed:
            raise ValueError("the bundle is closed")
        return self._handle

    def close(self) -> None:
        """Closes the bundle's file; its records can no longer be read."""
        self._handle.close()

    @property
    def closed(self) -> bool:
        return self._handle.closed

    def __enter__(self) -> "Bundle":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self)} records"
        return f"<zelmusic.Bundle {self.path or 'from bytes'!r}, {state}>"

    def __len__(self) -> int:
        return self._open().count()

    def _records(self, first: int, count: int) -> List[Record]:
        rows = self._open().records(first, count)
        if rows is None:
            raise BundleError(f"{self.path or 'the bundle'} could not be read as its size promised")
        return [Record(self, index, name, offset) for index, name, offset in rows]

    def __iter__(self) -> Iterator[Record]:
        first = 0
        count = len(self)
        while first < count:
            batch = self._records(first, 64)
            if not batch:
                return
            yield from batch
            first += len(batch)

    def extract_all(self, folder: Union[str, "_os.PathLike[str]"], names: bool = False,
                    threads: int = 0, progress: Optional[Callable[[Dict[str, Any]], None]] = None,
                    strict: bool = False, overwrite: bool = False) -> List[Dict[str, Any]]:
        """Writes every record into `folder` (which must be there) as zelbundle extract does:
        zelextract's WAV files named zelmusic000.wav, ... or with `names` after the records
        (made safe), each entry decoded once, on `threads` worker threads (0: the machine's
        cores, at most 8), the files written in record order. `progress` is called with each
        event (a dict: kind 'started', 'written', 'skipped', 'failed', ..., index, name, file,
        path, bytes, status, diagnostics) as it happens; an exception it raises stops the
        events and is raised at the end. A file there is kept unless `overwrite`. A file that
        cannot be written raises OSError once the others are written. Returns the last event of every record; the problems of the entries
        written are BundleWarnings."""
        done: Dict[int, Dict[str, Any]] = {}

        def each(event: Dict[str, Any]) -> None:
            if event["kind"] in ("written", "skipped", "failed"):
                done[event["index"]] = event
            if progress is not None:
                progress(event)

        status, at = self._open().extract_all(_os.fspath(folder), names, threads, strict,
                                              _existing(overwrite), each)
        if status == "unreadable":
            raise BundleError(f"{self.path or 'the bundle'}: record {at} could not be read as its size promised")
        if status not in ("ok", "output_limit"):
            raise BundleError(f"{self.path or 'the bundle'}: {status} at record {at}")
        for event in done.values():
            if event["kind"] == "failed" and event["status"] == "write_failed":
                raise _os_error(event["error"] or _errno.EIO, event["path"])
        _warn([d for event in done.values() if event["kind"] == "written" for d in event["diagnostics"]],
              stacklevel=2)
        return [done[index] for index in sorted(done)]

    def replace(self, path: Union[str, "_os.PathLike[str]", None],
                sounds: Optional[Mapping[Union[int, str], Any]] = None, threads: int = 0,
                overwrite: bool = False, renames: Optional[Mapping[Union[int, str], str]] = None,
                progress: Optional[Callable[[Dict[str, Any]], None]] = None,
                match: bool = False) -> Optional[bytes]:
        """Writes this bundle with the entries of the records `sounds` names (by index or name)
        made anew, and the records `renames` names given new names ("NAME.EXT"), as zelbundle
        replace does: every other record's bytes are kept. A sound is as pack() takes it; a name
        in it renames the record too. To `path` (the bundle's own file only with `overwrite`,
        replaced once the new one is complete), or the bytes when None. With `match` each new
        sound is converted to the rate and channels of the sound its entry held (mixed down to
        mono as the mean of its channels, or mono made stereo, then resampled by libsoxr), as
        zelbundle replace --match converts it; an entry that held no readable sound keeps the new
        one's own (ValueError when this build has no libsoxr: `converts_sounds`). `progress` is
        called with each event as pack() says (`index` the record); it must not use this bundle,
        which the call holds (RuntimeError). Raises PackError, or OSError for the file."""
        given, renamed = [], []
        for key, value in (sounds or {}).items():
            index = self[key].index
            name, sound = _sound_of(value)
            given.append((index, sound))
            if name is not None and name != self[index].name:
                renamed.append((index, name))
        for key, name in (renames or {}).items():
            if not isinstance(name, str):
                raise TypeError("a record's new name is a str, NAME.EXT")
            renamed.append((self[key].index, name))
        if not given and not renamed:
            raise ValueError("replace needs a sound or a rename")
        target = None if path is None else _os.fspath(path)
        out, status, entry, error, message, diagnostics, notes = self._open().replace(
            target, given, renamed, threads, _existing(overwrite), progress, match)
        if status != "ok":
            raise _write_failed(status, entry, error, message, target, diagnostics)
        _warn(notes, stacklevel=2)
        return out

    def __getitem__(self, key: Union[int, str]) -> Record:
        if isinstance(key, str):
            status, index, matches = self._open().find(key)
            if status == "several":
                raise KeyError(f"{key!r} names several records: {', '.join(map(str, matches))}")
            if status != "ok":
                raise KeyError(key)
            key = index
        if not isinstance(key, int):
            raise TypeError("records are picked by index or by name")
        count = len(self)
        if key < 0:
            key += count
        if not 0 <= key < count:
            raise IndexError(f"the bundle has no record {key}")
        return self._records(key, 1)[0]


# ---- Writing -----------------------------------------------------------------------------------

class PackError(ValueError):
    """A pack or a replace refused: `status` says why ('bad_name', 'bad_format', 'too_long',
    'source_failed', 'no_record', ...), `entry` which sound (pack: its place among the sounds;
    replace: the record), `diagnostics` what reading the bundle met."""

    def __init__(self, message: str, status: str, entry: int,
                 diagnostics: Sequence[Diagnostic] = ()) -> None:
        super().__init__(message)
        self.status = status
        self.entry = entry
        self.diagnostics: List[Diagnostic] = list(diagnostics)


@_dataclass
class Sound:
    """A sound to write: `samples` of shape (frames,) or (frames, channels), of any integer or
    float dtype, at `rate` frames per second, for the record `name` ("NAME.EXT"; None keeps the
    name of a record replaced)."""

    name: Optional[str]
    samples: Any
    rate: int


# What is about no one sound, or a fault: the library's refusal_text words every refusal of a
# sound, and those come with the error.
_pack_words = {
    "bad_name": "a record name has at most 8 bytes of name and 4 of extension",
    "too_large": "the bundle would pass the 4 GiB its offsets reach",
    "mismatch": "a block made does not decode back to its bytes (a fault in zelmusic)",
    "no_data_chunk": "the sound's chunks do not lead to its DATA chunk (a fault in zelmusic)",
    "no_record": "the bundle has no such record",
    "named_twice": "a record is given twice",
    "records_cut": "the bundle's directory is cut short by the end of its file",
    "too_many_records": "the bundle has more than 1,048,576 records",
    "not_in_file": "an entry to be kept is not all in the file: it can only be replaced",
    "unreadable": "the bundle could not be read as its size promised",
}


def _float_samples(samples) -> "_numpy.ndarray":
    """Samples of any integer or float dtype as float64 in [-1, 1), as libsndfile reads a sound
    file's: a signed integer of b bits over 2**(b-1), an unsigned one less 2**(b-1) first."""
    array = _numpy.asarray(samples)
    if array.ndim == 1:
        array = array[:, None]
    if array.ndim != 2:
        raise ValueError("samples must have the shape (frames,) or (frames, channels)")
    kind = array.dtype.kind
    if kind == "f":
        return _numpy.ascontiguousarray(array, dtype=_numpy.float64)
    if kind in "iu":
        half = float(2 ** (array.dtype.itemsize * 8 - 1))
        values = array.astype(_numpy.float64)
        if kind == "u":
            values -= half
        return _numpy.ascontiguousarray(values / half)
    if kind == "b":
        raise TypeError("samples must be of an integer or float dtype, not bool")
    raise TypeError(f"samples must be of an integer or float dtype, not {array.dtype}")


def _file_sound(value) -> Optional[tuple]:
    """A sound file as the extension takes it: a path ("-": standard input, as zelbundle reads
    it), the bytes of a sound file, or a binary file object read to its end; None for anything
    else."""
    if isinstance(value, (str, _os.PathLike)):
        path = _os.fspath(value)
        return ("file", _os.fsdecode(path))
    if isinstance(value, (bytes, bytearray, memoryview)):
        return ("bytes", memoryview(value).cast("B"), "its bytes")
    read = getattr(value, "read", None)
    if callable(read):
        data = read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("a sound's file object must be opened in binary mode")
        name = getattr(value, "name", None)
        shown = f'"{name}"' if isinstance(name, str) else "its file"
        return ("bytes", memoryview(data).cast("B"), shown)
    return None


def _sound_of(value) -> Tuple[Optional[str], tuple]:
    """(record name or None, the sound as the extension takes it)."""
    sound = _file_sound(value)
    if sound is not None:
        return None, sound
    if isinstance(value, Sound):
        name, samples, rate = value.name, value.samples, value.rate
    elif isinstance(value, tuple) and len(value) == 2:
        name, file = value
        sound = _file_sound(file)
        if sound is None:
            raise TypeError("a (name, file) sound takes a path, a sound file's bytes or a binary file object")
        return name, sound
    elif isinstance(value, tuple) and len(value) == 3:
        name, samples, rate = value
    else:
        raise TypeError("a sound is a (name, samples, rate) tuple, a zelmusic.Sound, a path, a sound "
                        "file's bytes or a binary file object, or (name, any of those three)")
    rate = int(rate)
    if not 0 <= rate < 2 ** 32:
        raise ValueError(f"a sample rate of {rate}")
    return name, ("array", _float_samples(samples), rate)


def _write_failed(status: str, entry: int, error: int, message: str,
                  path: Optional[str], diagnostics: Sequence[Diagnostic] = ()) -> Exception:
    """`message`: the words zelbundle says for the sound refused (the library's, or the sound
    file's own when it could not be read)."""
    if status == "write_failed":
        return _os_error(error or _errno.EIO, path or "")
    words = message or _pack_words.get(status, status)
    return PackError(f"sound {entry}: {words}", status, entry, diagnostics)


def pack(path: Union[str, "_os.PathLike[str]", None], sounds: Sequence[Any], threads: int = 0,
         overwrite: bool = False,
         progress: Optional[Callable[[Dict[str, Any]], None]] = None) -> Optional[bytes]:
    """Writes a new bundle of `sounds`, in order, as zelbundle pack does, to `path` (under a
    temporary name until complete; a file there is kept, FileExistsError, unless `overwrite`),
    or returns its bytes when `path` is None. A sound is a (name, samples, rate) tuple, a Sound,
    a path of a sound file (named after the file, as zelbundle pack names it; "-" is standard
    input, named STDIN.WAV as zelbundle names it), the bytes of a sound file or a binary file
    object (named STDIN.WAV too), or (name, path, bytes or file object). Samples are rounded to
    the 12 bits an entry stores, on `threads` worker threads (0: the machine's cores, at most 8).

    `progress` is called with each event as it happens, a dict: `kind` ('checked', 'started',
    'encoded', 'written', 'failed', 'note'), `index` (the sound's place), `status`, the sound's
    `rate`, `channels` and `frames`, `sample_room`, what was made (`samples`, `blocks`, `bytes`,
    `codecs`, `clamped`: the samples past full scale made full scale, `peak`: the largest
    magnitude read, 1.0 full scale), for too_long the `limit` and `bound`, `diagnostics`, the
    library's `notes` (each a dict: `kind`, `was`, `now`, `was_rate`, `now_rate`, `peak`,
    `chunks`, `diagnostics` and `text`, its words) and `notes_line` (all of them on the line
    zelbundle says), a sound file's own `file_notes` (what is not packed), and for 'failed' the
    `refusal`, zelbundle's words for the sound refused ('' when there are none for it). An
    exception it raises stops the pack: nothing is written, and it is raised. Raises PackError
    (with zelbundle's words), or OSError for the file."""
    entries = []
    for value in sounds:
        name, sound = _sound_of(value)
        if name is None and sound[0] == "array":
            raise ValueError("a sound to pack needs a record name")
        entries.append((name, sound))
    target = None if path is None else _os.fspath(path)
    out, status, entry, error, message = _zelmusic.pack(target, entries, threads,
                                                        _existing(overwrite), progress)
    if status != "ok":
        raise _write_failed(status, entry, error, message, target)
    return out


def open(source: Union[str, "_os.PathLike[str]", bytes, bytearray, memoryview]) -> Bundle:
    """Opens a bundle from a path or from its bytes and reads its directory.

    Raises OSError (with errno and path) when the file cannot be opened, BundleError when it is
    no bundle; a directory cut short by the end of the file is a BundleWarning, and the records
    that fit are read.
    """
    if isinstance(source, (bytes, bytearray, memoryview)):
        path = None
        handle, status, error, diagnostics = _zelmusic.open_bytes(source)
    else:
        path = _os.fspath(source)
        if isinstance(path, bytes):
            path = _os.fsdecode(path)
        handle, status, error, diagnostics = _zelmusic.open_file(path)
    if status == "cannot_open":
        raise _os_error(error or _errno.EIO, path or "")
    if status == "not_a_bundle":
        words = "; ".join(_zelmusic.bundle_problem_text(path or "bundle", d).rstrip("\n")
                          for d in diagnostics)
        raise BundleError(words or f"{path or 'bundle'} is not a bundle", diagnostics)
    _warn(diagnostics, stacklevel=2)
    return Bundle(handle, path, diagnostics)
