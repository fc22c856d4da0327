// Three dots that bounce one after another while a long task runs.
export default function BouncingDots({ stepMs = 120 }: { stepMs?: number }) {
  return (
    <div className="flex items-center justify-center gap-1.5" aria-hidden="true">
      {[0, 1, 2].map((index) => (
        <span
          key={index}
          className="h-2 w-2 animate-bounce rounded-full bg-amber-400"
          style={{ animationDelay: `${index * stepMs}ms` }}
        />
      ))}
    </div>
  );
}
