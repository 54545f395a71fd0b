// Plays the program's sound. Run as the page's AudioWorklet processor, so that the page's
// own thread only posts each shown frame's stereo 16-bit frames; where there is no
// AudioWorklet (a page not served from a secure origin) the page loads this as a script
// and plays through it from a ScriptProcessorNode on its own thread.
'use strict';

// The queue of the live sound, as the native build's: it starts playing once it holds
// `lead` frames, pads a shortfall with silence (an underrun, after which it waits for the
// lead again), holds at most `capacity` frames (dropping the oldest of a batch that does
// not fit) and, when a push leaves more than `lead + slack`, trims back to the lead.
class SoundQueue {
  constructor({ lead, capacity, slack }) {
    this.capacity = Math.max(capacity, 1);
    this.lead = Math.min(lead, this.capacity);
    this.slack = slack;
    this.data = new Int16Array(2 * this.capacity);
    this.write = 0; // frames queued and taken since the start
    this.read = 0;
    this.trim = false;
    this.finishing = false; // what is queued plays out; running dry is the end
    this.paused = false;
    this.playing = false;
    this.underruns = 0;
    this.dropped = 0;
    this.played = 0; // frames given to the output, silence included
    this.peak = [0, 0]; // the loudest of each side, of 32768
  }

  // A message from the page: a buffer of frames, or 'resync', 'finish', 'pause', 'play'.
  take(m) {
    if (m === 'resync') this.trim = true;
    else if (m === 'finish') this.finishing = true;
    else if (m === 'pause' || m === 'play') this.paused = m === 'pause';
    else this.push(new Int16Array(m));
  }

  push(frames) {
    let count = frames.length >> 1, from = 0;
    const room = this.capacity - (this.write - this.read);
    if (count > room) {
      this.dropped += count - room;
      from = count - room;
      count = room;
    }
    for (let i = 0; i < count; ++i) {
      const at = 2 * ((this.write + i) % this.capacity), f = 2 * (from + i);
      this.data[at] = frames[f];
      this.data[at + 1] = frames[f + 1];
    }
    this.write += count;
    if (this.write - this.read > this.lead + this.slack) this.trim = true;
  }

  // Fills the two sides' channels; held (paused), it plays silence and takes nothing.
  fill(left, right) {
    const count = left.length;
    let taken = 0;
    if (!this.paused) {
      if (this.trim && this.write - this.read > this.lead) {
        this.dropped += this.write - this.read - this.lead;
        this.read = this.write - this.lead;
      }
      this.trim = false;
      const queued = this.write - this.read;
      if (!this.playing && (queued >= this.lead || (this.finishing && queued > 0))) this.playing = true;
      if (this.playing) {
        taken = Math.min(queued, count);
        let peakLeft = this.peak[0], peakRight = this.peak[1];
        for (let i = 0; i < taken; ++i) {
          const at = 2 * ((this.read + i) % this.capacity);
          left[i] = this.data[at] / 32768;
          right[i] = this.data[at + 1] / 32768;
          // The loudest of each side as it goes out.
          peakLeft = Math.max(peakLeft, Math.abs(left[i]) * 32768);
          peakRight = Math.max(peakRight, Math.abs(right[i]) * 32768);
        }
        this.peak = [peakLeft, peakRight];
        this.read += taken;
        if (taken < count) {
          if (!this.finishing) this.underruns += 1;
          this.playing = false; // wait for the lead again rather than run dry block after block
        }
      }
    }
    left.fill(0, taken);
    right.fill(0, taken);
    this.played += count;
  }

  // What the page's state shows and the program asks for.
  report() {
    const queued = this.write - this.read;
    return { played: this.played, underruns: this.underruns, dropped: this.dropped, queued,
             drained: this.finishing && queued === 0, peak: this.peak };
  }
}

if (typeof registerProcessor === 'function') {
  // Reports go to the page about ten times a second, and at once when the last frame
  // after 'finish' has gone out.
  const kReportFrames = 4800;
  registerProcessor('intros-sound', class extends AudioWorkletProcessor {
    constructor(options) {
      super();
      this.queue = new SoundQueue(options.processorOptions);
      this.unreported = 0;
      this.drainReported = false;
      // Lists of messages, from the page or through the picture's worker.
      const take = (e) => {
        if (e.data.port) e.data.port.onmessage = take;
        else for (const m of e.data.sound) this.queue.take(m);
      };
      this.port.onmessage = take;
    }

    process(inputs, outputs) {
      const [left, right] = outputs[0];
      this.queue.fill(left, right);
      this.unreported += left.length;
      const report = this.queue.report();
      if (this.unreported >= kReportFrames || (report.drained && !this.drainReported)) {
        this.unreported = 0;
        this.drainReported = report.drained;
        this.port.postMessage(report);
      }
      return true;
    }
  });
}
